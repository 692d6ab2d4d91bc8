#pragma once
// An MX record text ("10 mail.example.com.") taken apart once, for every
// part that reads the exchange out of a scan's or a lookup's texts. Pure;
// safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::dns {

struct MxRecord {
    // The last white-space-separated field without trailing dots ("" for the
    // null MX "0 ."); no value when the text has no field at all.
    std::optional<std::string> exchange;
    // The text is exactly a preference and an exchange: two fields. Parts
    // that add names to probe read only such texts and do not guess at odd
    // ones; parts that only gather addresses take the last field of any.
    bool two_fields = false;
};

MxRecord parse_mx(std::string_view text);

} // namespace quorvane::dns

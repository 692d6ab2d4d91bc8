#pragma once
// SPF terms as both the SPF checks and the include walk read them. Internal
// to the reports.

#include <string>
#include <string_view>

namespace quorvane::dns::spf {

// The term without one leading qualifier ("+", "-", "~" or "?").
std::string_view without_qualifier(std::string_view term);

// The mechanism or modifier name of a term whose qualifier is already removed:
// up to the first ":", then up to the first "=". Only "a" and "mx" (in any
// letter case) take a CIDR suffix without a domain (a/24, mx//64), which the
// name then leaves out; on any other name a "/" stays part of it, so "all/24"
// is no valid mechanism.
std::string_view mechanism_name(std::string_view body);

// The bytes with every byte outside printable ASCII written as \DDD, so that a
// record's control characters and stray bytes show in a report line.
std::string printable(std::string_view bytes);

// A name as a report about domain shows it: domain itself as the caller gave
// it, a name taken from a record made printable.
std::string shown_name(const std::string& name, const std::string& domain);

} // namespace quorvane::dns::spf

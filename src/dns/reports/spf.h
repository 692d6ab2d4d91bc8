#pragma once
// The SPF test's verdict on a scan results record, as the desktop program and
// the command-line tool show it.

#include <string>
#include <vector>

#include "record/value.h"

namespace quorvane::dns {

struct SpfTestResult {
    bool pass = false;
    std::vector<std::string> messages;
    bool operator==(const SpfTestResult&) const = default;
};

// The record's SPF records are its TXT records whose bytes (the character-
// strings joined) begin with "v=spf1", in any letter case, followed by a space
// or the end. None: fail, "No SPF record found."; more than one: fail,
// "Multiple SPF records detected — this is invalid." (neither is validated);
// exactly one: DNSCore::validate_spf of its bytes. Sends nothing; pure.
SpfTestResult spf_test_verdict(const record::ResultsRecord& results, const std::string& domain);

} // namespace quorvane::dns

#pragma once
// The SPF test's verdict on a scan results record, as the desktop program and
// the command-line tool show it, and the SPF include walk's report with the
// verdict receivers reach.

#include <string>
#include <vector>

#include "dns/reports/spf_tree.h"
#include "dns/reports/spf_verdict.h"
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
// exactly one: validate_spf (dns/reports/reports.h) of its bytes. Sends nothing; pure.
SpfTestResult spf_test_verdict(const record::ResultsRecord& results, const std::string& domain);

class DNSCore;

// The "spf-deep" report (build_spf_deep_report), the verdict its
// last line shows and the walk as a tree, asked through the default profile
// of core. Never throws for a DNS failure; may run on several threads at once.
struct SpfDeepReport {
    std::vector<std::string> lines;
    spf::Verdict verdict;
    spf::Tree tree{};
};
SpfDeepReport spf_deep_report(const DNSCore& core, const std::string& domain);

} // namespace quorvane::dns

#pragma once
// The Email Security Summary: one graded line per check that bears on a
// domain's mail, each the result of that check's own catalogue entry (the
// entries with a SummaryRole label, in the order catalogue.h gives), so a
// check added to the catalogue with a label is one more line.
//
// The checks run concurrently on the request's DNSCore, at most its
// probe_concurrency at once; a check that throws is graded ERROR with its
// reason (SUMMARY_CHECK_FAILED) and never stops the others. A name that does
// not exist (NXDOMAIN) gets the one line "DOMAIN" that says so. May be called
// from several threads at once; nothing is shared between calls.

#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace quorvane::catalogue {

struct EmailSecuritySummary {
    std::string domain;
    // One finding per line, in order: the line's check as `label` ("SPF"),
    // its entry as `id` ("spf-deep"), the id earlier releases gave the line
    // (its label in lower case, "spf") as `alias` where that differs, the
    // grade, the message, the tag and its arguments, the line's index in
    // summary_report, and the check's own report (what its report kind
    // gives, made from the same answers) as `details`: empty when the check
    // failed before it had one.
    std::vector<Finding> lines;
};

EmailSecuritySummary email_security_summary(const Catalogue& catalogue, const Request& request);

// "{label}: {GRADE} \u2014 {message}".
std::string summary_line_text(const Finding& line);
// "=== Email Security Summary for {domain} ===" and one line per check.
std::vector<std::string> summary_report(const EmailSecuritySummary& summary);

namespace entries {
// The summary entry over that catalogue's entries (which must outlive it);
// entries::summary() is the one over Catalogue::builtin().
Entry summary_of(const Catalogue& catalogue);
} // namespace entries

} // namespace quorvane::catalogue

#pragma once
// What one entry of the check catalogue gives back: the report's lines as
// every front end prints them and, beside them, the same conclusions as
// values (the grade, one finding per thing judged, the cause of a lookup that
// failed), so that no front end reads a grade back out of a line.

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "dns/lookup_result.h"
#include "findings/finding.h"

namespace quorvane::catalogue {

using dns::checks::Grade;
using dns::checks::grade_word;
using Cause = dns::LookupResult::Cause;

// One thing a check judged.
struct Finding {
    // The check that judged it: the catalogue entry's id ("spf-deep",
    // "dnssec-chain"), or zone health's own check ("serials").
    std::string id;
    Grade grade = Grade::Error;
    std::string message; // what was found, in words, without the grade
    // The name server and address the finding concerns; empty for none.
    std::string server;
    std::string address;
    // The index in CheckResult::lines of the line that shows this finding,
    // when one line does.
    std::optional<std::size_t> line;
    // The judged check's own report, when it has one apart from this line
    // (a summary's line: the report of the check it grades); shown beneath
    // the finding, not written by the JSON.
    std::vector<std::string> details{};
    // The finding as data (findings/finding.h): its stable tag and typed
    // arguments; empty for a check not yet told in tags.
    std::string tag{};
    findings::Args args{};
    // The check as the report names it ("SPF" on the summary's line), where
    // that is not its id; empty: the id names it.
    std::string label{};
    // The id the finding's JSON object keeps as its "id", where that is not
    // the id: what earlier releases named the check ("spf" for spf-deep,
    // "dnssec" for dnssec-chain, "domain" for the summary's line on a name
    // that does not exist), which scripts may read. The JSON then names the
    // entry as "entry". Empty: the id is the JSON's "id".
    std::string alias{};
    bool operator==(const Finding&) const = default;
};

struct CheckResult {
    // The entry's own grade, for an entry that grades or opens a window of
    // its own (Entry::opens_window); none for a report.
    std::optional<Grade> grade;
    std::vector<Finding> findings;
    std::vector<std::string> lines;
    // Why the lookup the result rests on failed, when one did.
    std::optional<Cause> cause;
    // The check's typed conclusion, for an entry whose result another reads
    // (the DMARC analysis the summary's BIMI line rests on); empty otherwise.
    std::any state{};
};

// How a window's verdict reads (Entry::opens_window): "Status: " and the
// grade's word, "Status: PASS" or "Status: FAIL" for spf-test. The report's
// first line and the desktop's window both say it so: documented text of the
// program, kept byte for byte, from the one grade vocabulary.
std::string window_status(Grade grade);

// The cause as a word for JSON: "nxdomain", "timeout", "server-failure",
// "network", "stopped", "not-asked", "other".
std::string_view cause_word(Cause cause);

} // namespace quorvane::catalogue

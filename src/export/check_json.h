#pragma once
// The typed findings of a check as JSON, for the command line's report
// object and a portfolio run's lines: one object per finding,
//   {"id":"spf","grade":"PASS","message":"...","server":"...","address":"...",
//    "tag":"SPF_REFUSES_UNLISTED","args":{"all":"-all at acme.test","notes":""},
//    "entry":"spf-deep"}
// with "server" and "address" only when the finding concerns a server, "tag"
// and "args" (an object in the tag's argument order, a number as a JSON
// number) only for a finding told in tags, and "entry" only where "id" is
// the finding's alias (catalogue::Finding::alias) rather than its entry's id.
// Strings are escaped to ASCII as json_string does. Pure; safe from any
// thread.

#include <string>
#include <vector>

#include "catalogue/check_result.h"

namespace quorvane::exporting {

std::string json_finding(const catalogue::Finding& finding);
// "[" the findings' objects joined by "," "]".
std::string json_findings(const std::vector<catalogue::Finding>& findings);

// A report as one JSON object, laid out as the JSON export lays out its
// arrays: {"domain": ..., "report": KIND, "checks": [...], "lines": [...]},
// "checks" (one finding a line) only for an entry that grades; ends with a
// line feed.
std::string report_json(const std::string& domain, const std::string& kind, bool graded,
                        const std::vector<catalogue::Finding>& findings,
                        const std::vector<std::string>& lines);
// The report as text: one line per report line, each ended by a line feed.
std::string report_text(const std::vector<std::string>& lines);

} // namespace quorvane::exporting

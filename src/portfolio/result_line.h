#pragma once
// One domain's line of a portfolio run's JSON Lines output, and reading the
// domain back from such a line.
//
// The line is one JSON object, ASCII only, ended by a line feed:
//   {"domain":"example.com","started":"2026-01-02T03:04:05.678Z",
//    "seconds":1.234,"status":"ok","record":{...},"reports":{...}}
// in that order. "record" is the object the JSON export writes for the
// domain (exporting::json_compact), null when the scan failed outright;
// "message" (after "status") says why it failed, "cause" (after "status",
// for status error) why the failing lookup failed ("nxdomain", "timeout",
// "server-failure", "network", "stopped", "not-asked" or "other");
// "reports" is there only when reports were asked for, one member per report
// kind in the order asked, holding the report's lines, and "checks" (after
// it) when any of them grades, one member per graded report holding its
// findings as the command line's report object gives them.
//
// Pure functions; safe from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/check_result.h"
#include "record/value.h"

namespace quorvane::portfolio {

enum class DomainStatus {
    Ok,     // "ok": the scan gave its full record
    Error,  // "error": the scan ended with a failed lookup's error record
    Failed, // "failed": the scan threw; message says why
};

struct DomainResult {
    std::string domain; // the key the list gave (domain_key)
    std::chrono::system_clock::time_point started;
    double seconds = 0;
    DomainStatus status = DomainStatus::Ok;
    std::string message;                         // Failed
    std::optional<record::ResultsRecord> record; // Ok and Error
    // Error: why the failing step's lookup failed (Other when it threw).
    std::optional<catalogue::Cause> cause;
    std::vector<std::pair<std::string, std::vector<std::string>>> reports;
    // The findings of the graded reports among them, in the same order.
    std::vector<std::pair<std::string, std::vector<catalogue::Finding>>> checks;
};

// The line, with its final line feed.
std::string result_line(const DomainResult& result);

// A time as RFC 3339 text in UTC with milliseconds: "2026-01-02T03:04:05.678Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// The "domain" member of a line as the line writer writes it (the JSON string
// literal, quotes included, as exporting::json_string gives it), when the
// line is an object whose first member it is; no value for anything else.
// Only the line's start up to that member is read, so a line that goes on
// with anything still counts. Compared with exporting::json_string(key), it
// tells whether a line is a given domain's.
std::optional<std::string> line_domain_literal(std::string_view line);

} // namespace quorvane::portfolio

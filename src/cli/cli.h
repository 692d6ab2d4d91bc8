#pragma once
// quorvane-cli: the headless program over the engine. Runs a deep scan or one
// report and writes it to standard output.

#include <functional>
#include <istream>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/check_result.h"
#include "record/value.h"
#include "scan/deep_scan.h"

namespace quorvane::cli {

enum ExitCode : int {
    EXIT_OK = 0,           // the record or report was written
    EXIT_SCAN_ERROR = 1,   // the scan ended with the error record (still written)
    EXIT_USAGE = 2,        // bad command line; one line on err
    EXIT_SCAN_THREW = 3,   // the scan failed outright; "Scan failed: {e}" on err
    EXIT_WRITE_FAILED = 4, // standard output could not be written; one line on err
    EXIT_INTERRUPTED = 5,  // scan --from stopped by SIGINT/SIGTERM; every line written whole
    EXIT_FINDINGS = 6,     // --fail-on: all written, and a finding reached the level
};

// The deep scan the tool runs (scan::deep_scan_result): the record and why
// its failed lookups failed. Tests put others in its place.
using ScanFunction = std::function<scan::ScanResult(const std::string& domain,
                                                    const scan::ProgressCallback& progress,
                                                    const scan::ScanOptions& options)>;

// What the program runs with besides its arguments.
struct Environment {
    ScanFunction scan = scan::deep_scan_result;
    // Whether err is a terminal: --progress then redraws one line in place
    // instead of writing a line per step.
    bool err_is_terminal = false;
    // Called once by a run that stops gracefully (scan --from); from then on
    // SIGINT and SIGTERM request the returned token's stop instead of ending
    // the program. Empty: such a run is never interrupted.
    std::function<std::stop_token()> take_interrupts;
    // Where scan --from - reads its list; null: standard input.
    std::istream* in = nullptr;
};

// Whether any of the findings is at least as grave as level (--fail-on).
bool reaches(const std::vector<catalogue::Finding>& findings, findings::Level level);

// Runs the program with args (without the program name), writing the result
// to out and messages to err. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& environment = {});

} // namespace quorvane::cli

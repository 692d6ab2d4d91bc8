#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iomanip>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include "dns/client/profile.h"
#include "dns/dns_core.h"
#include "dns/reports/spf.h"
#include "export/formats.h"
#include "scan/deep_scan.h"
#include "util/text.h"
#include "version.h"

namespace quorvane::cli {

namespace {

constexpr const char* USAGE = R"(Usage:
  quorvane-cli scan [options] DOMAIN
  quorvane-cli report KIND [options] DOMAIN

Runs a deep scan of DOMAIN, or one report, and writes it to standard output.

Report kinds: spf-test, spf-deep, dmarc, dkim, reverse, dnssec
  (spf-test and reverse run a scan first, since they read its record)

Options:
  --format text|json|csv|zone  output of scan (default text: the clipboard text)
  --primary LIST               primary resolvers (comma-separated, ADDR or ADDR:PORT,
                               IPv6 with a port as [ADDR]:PORT)
  --fallback LIST              fallback resolvers
  --root LIST                  root servers
  --resolv-conf PATH           system resolver configuration (default /etc/resolv.conf)
  --discovered-port N          port of servers found at run time (default 53)
  --system-port N              port of the servers the resolver configuration
                               names (default 53)
  --no-pacing                  no 50 ms pause between progress reports
  --max-in-flight N            at most N (1 to 256) queries in flight at once over
                               the whole scan (default 32); every lookup starts as
                               soon as what it depends on is known
  --sequential                 the steps in order, one lookup at a time, each pause
                               holding back the next step (same as --max-in-flight 1)
  --progress                   show the scan's progress on standard error: a bar
                               on a terminal, else one "k/15" line per step
  --help                       show this help
  --version                    show the version

Exit status: 0 written; 1 (scan only) the scan ended with the error of a
failed lookup; 2 usage error; 3 the scan failed; 4 the output could not be
written. The spf-test and reverse reports exit 0 once written, even when the
scan behind them failed: the report says so.
)";

struct UsageError {
    std::string message;
};

struct Command {
    std::string verb; // "scan" or "report"
    std::string kind; // report kind
    std::string format = "text";
    std::string domain;
    scan::ScanOptions scan;
    bool progress = false;
};

constexpr std::array<std::string_view, 6> REPORT_KINDS = {"spf-test", "spf-deep", "dmarc",
                                                          "dkim",     "reverse",  "dnssec"};
constexpr std::array<std::string_view, 4> FORMATS = {"text", "json", "csv", "zone"};
// Each query in flight is a thread of its own: a bound well below what a
// system allows a process.
constexpr unsigned long MAX_IN_FLIGHT = 256;

using util::trim;

std::vector<std::string> server_list(const std::string& option, const std::string& value) {
    std::vector<std::string> servers;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (!dns::parse_server(item)) {
            throw UsageError{option + ": not an address or ADDR:PORT: '" + item + "'"};
        }
        servers.push_back(item);
    }
    if (servers.empty()) {
        throw UsageError{option + " needs at least one server"};
    }
    return servers;
}

uint16_t port_number(const std::string& option, const std::string& v) {
    const bool digits = !v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), ::isdigit);
    const unsigned long port = digits ? std::stoul(v) : 0;
    if (port == 0 || port > 65535) {
        throw UsageError{option + " needs a port number from 1 to 65535"};
    }
    return static_cast<uint16_t>(port);
}

Command parse(const std::vector<std::string>& args) {
    Command cmd;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                throw UsageError{arg + " needs a value"};
            }
            return args[++i];
        };
        if (arg == "--format") {
            cmd.format = value();
            if (std::find(FORMATS.begin(), FORMATS.end(), cmd.format) == FORMATS.end()) {
                throw UsageError{"unknown format '" + cmd.format + "' (text, json, csv or zone)"};
            }
        } else if (arg == "--primary") {
            cmd.scan.dns.primary = server_list(arg, value());
        } else if (arg == "--fallback") {
            cmd.scan.dns.fallback = server_list(arg, value());
        } else if (arg == "--root") {
            cmd.scan.dns.root_servers = server_list(arg, value());
        } else if (arg == "--resolv-conf") {
            cmd.scan.dns.resolv_conf = value();
        } else if (arg == "--discovered-port") {
            cmd.scan.dns.discovered_port = port_number(arg, value());
        } else if (arg == "--system-port") {
            cmd.scan.dns.system_port = port_number(arg, value());
        } else if (arg == "--no-pacing") {
            cmd.scan.pause = std::chrono::milliseconds(0);
        } else if (arg == "--max-in-flight") {
            const std::string v = value();
            const bool digits =
                !v.empty() && v.size() <= 4 && std::all_of(v.begin(), v.end(), ::isdigit);
            const unsigned long n = digits ? std::stoul(v) : 0;
            if (n == 0 || n > MAX_IN_FLIGHT) {
                throw UsageError{"--max-in-flight needs a number from 1 to " +
                                 std::to_string(MAX_IN_FLIGHT)};
            }
            cmd.scan.max_in_flight = n;
        } else if (arg == "--sequential") {
            cmd.scan.max_in_flight = 1;
        } else if (arg == "--progress") {
            cmd.progress = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw UsageError{"unknown option " + arg};
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) {
        throw UsageError{"missing command (scan or report)"};
    }
    cmd.verb = positional[0];
    std::size_t domain_at = 1;
    if (cmd.verb == "report") {
        if (positional.size() < 2) {
            throw UsageError{"report needs a KIND and a DOMAIN"};
        }
        cmd.kind = positional[1];
        if (std::find(REPORT_KINDS.begin(), REPORT_KINDS.end(), cmd.kind) == REPORT_KINDS.end()) {
            throw UsageError{"unknown report kind '" + cmd.kind + "'"};
        }
        domain_at = 2;
    } else if (cmd.verb != "scan") {
        throw UsageError{"unknown command '" + cmd.verb + "' (scan or report)"};
    }
    if (positional.size() != domain_at + 1) {
        throw UsageError{positional.size() <= domain_at ? "missing DOMAIN" : "too many arguments"};
    }
    cmd.domain = trim(positional[domain_at]);
    if (cmd.domain.empty()) {
        throw UsageError{"DOMAIN is empty"};
    }
    return cmd;
}

// The scan's progress on standard error: on a terminal one line redrawn in
// place ("  7/15 [##############----------------]"), ended when the scan is;
// elsewhere one plain "k/15" line per step, for logs and scripts. The scan
// may report from another thread than the one that ends it.
class ProgressPrinter {
public:
    ProgressPrinter(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
    ProgressPrinter(const ProgressPrinter&) = delete;
    ProgressPrinter& operator=(const ProgressPrinter&) = delete;
    ~ProgressPrinter() { finish(); }

    void report(int done, int total) {
        const std::lock_guard lock(mutex_);
        if (!terminal_) {
            err_ << done << '/' << total << '\n' << std::flush;
            return;
        }
        constexpr int WIDTH = 30;
        const int filled = total > 0 ? std::clamp(done * WIDTH / total, 0, WIDTH) : 0;
        err_ << '\r' << std::setw(3) << done << '/' << total << " ["
             << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(WIDTH - filled), '-') << ']' << std::flush;
        drawn_ = true;
    }

    // Ends a drawn line, so what follows starts on a line of its own.
    void finish() {
        const std::lock_guard lock(mutex_);
        if (drawn_) {
            err_ << '\n' << std::flush;
            drawn_ = false;
        }
    }

private:
    std::ostream& err_;
    const bool terminal_;
    std::mutex mutex_;
    bool drawn_ = false;
};

void write_lines(std::ostream& out, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        out << line << '\n';
    }
}

// The SPF test as the desktop's result window words it.
std::vector<std::string> spf_test_lines(const record::ResultsRecord& results,
                                        const std::string& domain) {
    const dns::SpfTestResult verdict = dns::spf_test_verdict(results, domain);
    std::vector<std::string> lines{verdict.pass ? "Status: PASS" : "Status: FAIL"};
    for (const auto& m : verdict.messages) {
        lines.push_back("- " + m);
    }
    return lines;
}

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const Environment& environment) {
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << USAGE;
        return EXIT_OK;
    }
    if (std::find(args.begin(), args.end(), "--version") != args.end()) {
        out << "quorvane-cli " << VERSION << '\n';
        return EXIT_OK;
    }
    Command cmd;
    try {
        cmd = parse(args);
    } catch (const UsageError& e) {
        err << "quorvane-cli: " << e.message << " (see --help)\n";
        return EXIT_USAGE;
    }

    ProgressPrinter printer(err, environment.err_is_terminal);
    scan::ProgressCallback progress;
    if (cmd.progress) {
        progress = [&printer](int done, int total) { printer.report(done, total); };
    }
    auto run_scan = [&]() {
        auto results = environment.scan(cmd.domain, progress, cmd.scan);
        printer.finish();
        return results;
    };

    try {
        if (cmd.verb == "scan") {
            const record::ResultsRecord results = run_scan();
            if (cmd.format == "json") {
                out << exporting::json_text(results, cmd.domain);
            } else if (cmd.format == "csv") {
                out << exporting::csv_text(results);
            } else if (cmd.format == "zone") {
                out << exporting::zone_text(results, cmd.domain);
            } else {
                out << exporting::build_all_results_text(results);
            }
            return record::map_find(results, "ERROR") ? EXIT_SCAN_ERROR : EXIT_OK;
        }

        const dns::DNSCore core(cmd.scan.dns);
        std::vector<std::string> lines;
        if (cmd.kind == "spf-test") {
            lines = spf_test_lines(run_scan(), cmd.domain);
        } else if (cmd.kind == "reverse") {
            lines = core.build_reverse_dns_report(run_scan());
        } else if (cmd.kind == "spf-deep") {
            lines = core.build_spf_deep_report(cmd.domain);
        } else if (cmd.kind == "dmarc") {
            lines = core.build_dmarc_report(cmd.domain);
        } else if (cmd.kind == "dkim") {
            lines = core.build_dkim_report(cmd.domain);
        } else {
            lines = core.build_dnssec_report(cmd.domain);
        }
        write_lines(out, lines);
        return EXIT_OK;
    } catch (const std::exception& e) {
        err << "Scan failed: " << e.what() << '\n';
        return EXIT_SCAN_THREW;
    }
}

} // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Environment& environment) {
    const int status = run_command(args, out, err, environment);
    // A script must be able to tell lost output (a full disk, a closed pipe)
    // from written output.
    out.flush();
    if (!out) {
        err << "quorvane-cli: could not write the output\n";
        return EXIT_WRITE_FAILED;
    }
    return status;
}

} // namespace quorvane::cli

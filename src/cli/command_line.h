#pragma once
// The command line of quorvane-cli, described once: one table of options and
// one table of report kinds. The parser, the --help text, the bash completion
// and the manual page's option and report-kind lists all come from these two
// tables, so they cannot drift apart.
//
// How to add an option (a one-place change):
//   1. If it needs somewhere to land, add a field to Invocation below.
//   2. Add one OptionSpec row to the table in command_line.cpp: its name, the
//      name of its value (empty for a flag), its help text, optionally more
//      text for the manual page, how bash completes its value, the commands it
//      belongs to, the function that stores the value (throwing UsageError for
//      a bad one), and, when it has one, the function that shows its default.
//   3. Nothing else: the parser, --help, the completion script and the manual
//      page are regenerated from the row at build time, and the tests in
//      tests/cli check that completion and manual page follow --help. A
//      repeatable option appends in its apply function.
// The report kinds are the check catalogue's entries (catalogue/catalogue.h):
// adding an entry there adds the kind, with --format text|json, help,
// completion and manual page.
//
// Syntax: options may stand before or after the command, the kind and the
// domain; a value follows its option as the next argument or after "="
// ("--format json", "--format=json"); "--" ends the options, so every later
// argument is positional; "-h" is "--help". Given twice, an option's last
// value counts unless its apply function appends.
//
// Everything here is pure and thread-compatible: the tables are built once,
// on first use, and never change.

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "dns/dns_core.h"
#include "findings/finding.h"
#include "portfolio/portfolio_run.h"
#include "portfolio/shard.h"
#include "record/value.h"
#include "scan/deep_scan.h"

namespace quorvane::cli {

// A bad command line. The message is one line without the program's name.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a command line asks for, once parsed.
struct Invocation {
    bool help = false;    // -h or --help: nothing else is checked
    bool version = false; // --version
    std::string command;  // "scan", "report", "checks" or "profile"
    std::string kind;     // the report kind, for "report"
    std::string format = "text";
    // Checked (dns::check_domain_input): the name to scan, ASCII, in the
    // user's letter case; domain_taken_from says what it was taken from when
    // DOMAIN was a URL or a mail address.
    std::string domain;
    std::string domain_taken_from;
    scan::ScanOptions scan;
    bool progress = false;
    // A run over many domains (scan --from): the list ("-" for standard
    // input), where its JSON lines go (empty: standard output) and its limits.
    std::string from;
    std::string output;
    bool resume = false;
    std::vector<std::string> with_reports;
    std::size_t domains_in_flight = 16;
    double qps = portfolio::RESOLVER_QPS;    // per resolver address
    double auth_qps = portfolio::SERVER_QPS; // per address of any other server
    std::optional<portfolio::Shard> shard;
    // report dkim: the user's own selectors (--selector), in the order given.
    std::vector<std::string> selectors;
    // --profile: the profile file laid over the default (read when the
    // command runs, so that a bad file is refused with its key and reason).
    std::string profile_file;
    // report --save-evidence: where the report's exchanges are written;
    // --from-evidence: the file they are given back from, nothing being sent
    // (read when the command runs, so that a bad file is refused with its
    // reason).
    std::string save_evidence;
    std::string from_evidence;
    // --fail-on: the level a finding reaching it turns into EXIT_FINDINGS.
    std::optional<findings::Level> fail_on;
    // The long names of the options given, for checks across options.
    std::set<std::string, std::less<>> given;
};

// How bash completes an option's value.
enum class Completion {
    NONE,    // a flag, or a value of the user's own (addresses, counts)
    CHOICES, // one of OptionSpec::choices
    FILE,    // a path
};

struct OptionSpec {
    std::string_view name{};       // "--format"
    std::string_view short_name{}; // "-h", or empty
    // Shown after the name: "LIST", "N", "PATH". Empty for a flag. For an
    // option with choices, empty: the choices joined by "|" stand in its
    // place; set: it stands for choices too many for the option's head,
    // which its help then names.
    std::string_view value_name{};
    std::vector<std::string_view> choices{}; // checked before apply is called
    std::string_view help{};                 // sentences for --help and the manual
    std::string_view details{};              // more for the manual page only; may be empty
    Completion completion = Completion::NONE;
    // The commands the option belongs to: empty for every command, else
    // entries such as "scan", "report" or "report dkim". Elsewhere it is a
    // usage error.
    std::vector<std::string_view> commands{};
    // Stores the value (empty for a flag); throws UsageError for a bad value.
    std::function<void(Invocation&, const std::string&)> apply{};
    // The default as --help and the manual show it, from a fresh Invocation;
    // empty for none.
    std::function<std::string(const Invocation&)> default_text{};

    bool takes_value() const { return !value_name.empty() || !choices.empty(); }
    // "N", "text|json|csv|zone"; empty for a flag.
    std::string value_text() const;
};

const std::vector<OptionSpec>& options();

// Parses args (without the program's name). Throws UsageError. With help or
// version set, nothing else is checked.
Invocation parse(const std::vector<std::string>& args);
// The same with another table of options, for tests of the parser itself.
Invocation parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& table);

// The --help text; its report kinds are the catalogue's entries (the
// program's own when none is given).
std::string help_text();
std::string help_text(const catalogue::Catalogue& catalogue);

// The bash completion script: template with the line holding
// "@COMPLETION_TABLE@" replaced by the tables as bash variables.
std::string completion_script(std::string_view template_text);
std::string completion_script(std::string_view template_text,
                              const catalogue::Catalogue& catalogue);

// The manual page: template with the lines holding "@REPORT_KINDS@",
// "@OPTIONS@" and "@CHECKS@" replaced by roff lists made from the tables (the
// last: every entry's tags with their default levels, arguments and RFC
// sections), and every "@PROJECT_VERSION@" by version.
std::string manual_page(std::string_view template_text, std::string_view version);
std::string manual_page(std::string_view template_text, std::string_view version,
                        const catalogue::Catalogue& catalogue);

// `quorvane-cli checks`: every entry of the catalogue with its tags, their
// levels in profile, arguments and RFC sections; tags of no entry follow
// under their own check id. As text, or as one JSON object:
// {"entries": [{"id", "title", "graded", "tags": [spec...]}]} (a spec as
// findings::to_json gives it).
std::string checks_text(const catalogue::Catalogue& catalogue, const findings::Profile& profile);
std::string checks_json(const catalogue::Catalogue& catalogue, const findings::Profile& profile);

// The candidates that input was most likely meant as: those it is a prefix
// of, else those within two edits. Empty when none is close.
std::vector<std::string> suggestions(std::string_view input,
                                     const std::vector<std::string_view>& candidates);

} // namespace quorvane::cli

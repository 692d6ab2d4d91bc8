#include "cli/cli.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <mutex>

#include "catalogue/catalogue.h"
#include "cli/command_line.h"
#include "cli/list_run.h"
#include "dns/client/query_gate.h"
#include "dns/dns_core.h"
#include "dns/dnssec/chain.h"
#include "dns/dnssec/chain_graph.h"
#include "dns/evidence_run.h"
#include "evidence/evidence.h"
#include "export/check_json.h"
#include "export/formats.h"
#include "findings/profile.h"
#include "record/normalize.h"
#include "util/text.h"
#include "version.h"

namespace quorvane::cli {

bool reaches(const std::vector<catalogue::Finding>& findings, findings::Level level) {
    return std::any_of(findings.begin(), findings.end(), [level](const catalogue::Finding& f) {
        return findings::reaches(f.grade, level);
    });
}

namespace {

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

// The report's evidence (--save-evidence, --from-evidence), with its run's
// clock set in cmd; none without either option. Empty error: usable.
std::shared_ptr<evidence::Evidence> report_evidence(Invocation& cmd, std::string& error) {
    if (!cmd.from_evidence.empty()) {
        auto loaded = evidence::load(cmd.from_evidence);
        if (const auto* bad = std::get_if<evidence::EvidenceError>(&loaded)) {
            error = "--from-evidence " + cmd.from_evidence + ": " + bad->reason;
            return nullptr;
        }
        auto& document = std::get<evidence::Document>(loaded);
        if (document.run.kind != cmd.kind || document.run.domain != cmd.domain) {
            error = "--from-evidence " + cmd.from_evidence + ": the evidence is of report " +
                    document.run.kind + " " + document.run.domain + ", not " + cmd.kind + " " +
                    cmd.domain;
            return nullptr;
        }
        cmd.selectors = document.run.selectors;
        dns::replay_config(cmd.scan.dns, document.run);
        return evidence::Evidence::replaying(std::move(document));
    }
    if (cmd.save_evidence.empty()) {
        return nullptr;
    }
    // Signatures are checked against the run's own time, then and again.
    const auto time = static_cast<std::int64_t>(std::time(nullptr));
    cmd.scan.dns.dnssec_clock = dns::fixed_clock(time);
    return evidence::Evidence::recording(
        dns::evidence_run(cmd.scan.dns, std::string("quorvane-cli ") + VERSION, cmd.kind,
                          cmd.domain, cmd.selectors, time));
}

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const Environment& environment) {
    Invocation cmd;
    try {
        cmd = parse(args);
    } catch (const UsageError& e) {
        // The message may quote what was typed: made printable, so no
        // control sequence of an argument reaches the terminal.
        err << "quorvane-cli: " << util::printable(e.what()) << " (see --help)\n";
        return EXIT_USAGE;
    }
    if (cmd.help) {
        out << help_text();
        return EXIT_OK;
    }
    if (cmd.version) {
        out << "quorvane-cli " << VERSION << '\n';
        return EXIT_OK;
    }
    if (!cmd.profile_file.empty()) {
        // Read before anything is asked: a profile that can't be used would
        // otherwise grade by something the user did not write.
        auto loaded = findings::Profile::load(cmd.profile_file);
        if (const auto* error = std::get_if<findings::ProfileError>(&loaded)) {
            err << "quorvane-cli: --profile " << util::printable(cmd.profile_file) << ": "
                << util::printable(error->text()) << '\n';
            return EXIT_USAGE;
        }
        cmd.scan.dns.profile = std::get<findings::Profile>(std::move(loaded));
    }
    if (cmd.command == "profile") {
        // The default exactly as it is compiled in; with --profile, the
        // profile the checks would grade by.
        if (cmd.profile_file.empty()) {
            out << findings::Profile::default_json();
        } else {
            out << cmd.scan.dns.profile.to_json().dump(4, ' ', true) << '\n';
        }
        return EXIT_OK;
    }
    if (cmd.command == "checks") {
        const auto& catalogue = catalogue::Catalogue::builtin();
        out << (cmd.format == "json" ? checks_json(catalogue, cmd.scan.dns.profile)
                                     : checks_text(catalogue, cmd.scan.dns.profile));
        return EXIT_OK;
    }
    std::string evidence_error;
    const auto kept = report_evidence(cmd, evidence_error);
    if (!evidence_error.empty()) {
        err << "quorvane-cli: " << util::printable(evidence_error) << '\n';
        return EXIT_USAGE;
    }
    if (cmd.given.contains("--trust-anchor") || (kept && !cmd.scan.dns.trust_anchor.empty())) {
        // A file named and not usable would only make the verdict
        // indeterminate, long after the command line was read.
        if (const std::string problem =
                dns::dnssec::trust_anchor_problem(cmd.scan.dns.trust_anchor);
            !problem.empty()) {
            err << "quorvane-cli: --trust-anchor: " << problem << '\n';
            return EXIT_USAGE;
        }
    }
    if (!cmd.domain_taken_from.empty()) {
        err << "quorvane-cli: scanning " << cmd.domain << ", " << cmd.domain_taken_from << '\n';
    }

    // The program's one runtime: its executor carries every question of the
    // scan and of the reports (their probes, their checks side by side, the
    // DNSSEC walk), of one domain or of a whole list, under the one cap of
    // --max-in-flight; a list's open domains are its jobs; and every lookup
    // shares what the root servers handed on.
    const dns::Runtime runtime(cmd.scan.max_in_flight, cmd.domains_in_flight);
    if (!cmd.from.empty()) {
        return run_list(cmd, runtime, out, err, environment);
    }
    // The command is one job: the scan and the report share its memory.
    // With evidence, every exchange goes through the gate it hangs on.
    std::shared_ptr<dns::QueryGate> gate;
    if (kept) {
        gate = std::make_shared<dns::QueryGate>(0);
        gate->set_evidence(kept);
    }
    cmd.scan.session = runtime.session({}, gate);

    ProgressPrinter printer(err, environment.err_is_terminal);
    scan::ProgressCallback progress;
    if (cmd.progress) {
        progress = [&printer](int done, int total) { printer.report(done, total); };
    }
    auto run_scan = [&]() {
        record::ResultsRecord results = environment.scan(cmd.domain, progress, cmd.scan).record;
        printer.finish();
        return results;
    };
    // A report that reads the scan record would read a failed scan's error
    // record as absence ("No SPF record found"): the scan failed, and the
    // report fails with it.
    auto report_scan = [&]() {
        record::ResultsRecord results = run_scan();
        if (const record::Value* error = record::map_find(results, "ERROR")) {
            std::string why;
            for (const auto& line : record::normalize_entries(*error)) {
                why += (why.empty() ? "" : "; ") + line;
            }
            throw std::runtime_error(why);
        }
        return results;
    };

    // --save-evidence: what the report exchanged, also when it failed (a
    // replay fails the same way); false when the file could not be written.
    auto save_evidence = [&]() {
        if (cmd.save_evidence.empty()) {
            return true;
        }
        if (const auto problem = evidence::save(kept->document(), cmd.save_evidence)) {
            err << "quorvane-cli: --save-evidence: " << util::printable(problem->reason) << '\n';
            return false;
        }
        return true;
    };

    try {
        if (cmd.command == "scan") {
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

        const dns::DNSCore core(cmd.scan.dns, cmd.scan.session);
        const catalogue::Entry& entry = *catalogue::Catalogue::builtin().find(cmd.kind);
        const catalogue::CheckResult result =
            entry.run({core, cmd.domain, cmd.selectors, report_scan});
        if (cmd.format == "dot") {
            // The chain of trust as the desktop draws it, from the walk itself.
            const auto* chain = std::any_cast<dns::dnssec::ChainResult>(&result.state);
            out << (chain ? dns::dnssec::chain_graph_dot(dns::dnssec::chain_graph(*chain))
                          : std::string());
        } else {
            out << (cmd.format == "json"
                        ? exporting::report_json(cmd.domain, cmd.kind, entry.graded,
                                                 result.findings, result.lines)
                        : exporting::report_text(result.lines));
        }
        if (!save_evidence()) {
            return EXIT_WRITE_FAILED;
        }
        // Only a graded entry's findings are written (its JSON's "checks"), so
        // only they can reach --fail-on's level, as in a list's reports.
        return cmd.fail_on && entry.graded && reaches(result.findings, *cmd.fail_on) ? EXIT_FINDINGS
                                                                                     : EXIT_OK;
    } catch (const std::exception& e) {
        err << "Scan failed: " << e.what() << '\n';
        save_evidence();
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

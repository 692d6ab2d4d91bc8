/*
 * Runs the program's commands between the window and the DNS code: scans, reports, checks and
 * exports. A command starts on the user-interface thread, hands slow work to a job on the lane,
 * and the job posts its outcome through the mailbox back to that thread, where the shared state
 * and the view are touched. The latest domain and results feed the checks and exports, and the
 * last report shown feeds saving. Stop sources cancel work no longer wanted, and a report number
 * drops results that arrive too late.
 */
#include "gui/quorvane_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "dns/client/domain_input.h"
#include "dns/client/query_gate.h"
#include "dns/evidence_run.h"
#include "dns/reports/dkim.h"
#include "export/check_json.h"
#include "findings/profile.h"
#include "gui/qt_clipboard.h"
#include "gui/qt_dialogs.h"
#include "util/text.h"
#include "version.h"

namespace quorvane::gui {

namespace {

// Fills in the services the caller left out and keeps those given. The order matters: the dialogs
// must exist before a bad profile can be reported, and both the profile and the runtime must be
// settled before the scan function captures them.
AppServices with_defaults(AppServices services) {
    if (!services.dialogs) {
        services.dialogs = std::make_shared<QtDialogs>(nullptr);
    }
    if (!services.clipboard) {
        services.clipboard = std::make_shared<QtClipboard>();
    }
    if (!services.profile_path) {
        services.profile_path = QuorvaneApp::default_profile_path();
    }
    // Before the scan function below takes its copy of the configuration.
    std::error_code missing;
    // An empty path means that no place for a profile is known, and a missing file is no error:
    // both leave the configuration as given. The error_code overload keeps exists from throwing.
    if (!services.profile_path->empty() &&
        std::filesystem::exists(*services.profile_path, missing)) {
        auto loaded = findings::Profile::load(*services.profile_path);
        if (const auto* error = std::get_if<findings::ProfileError>(&loaded)) {
            services.dialogs->warning("Profile Not Used",
                                      services.profile_path->string() + ": " + error->text() +
                                          "\n\nThe checks are graded by the default profile.");
        } else {
            services.dns.profile = std::get<findings::Profile>(std::move(loaded));
        }
    }
    // A steady clock does not jump when the system time is set. Its zero point is arbitrary, so
    // only differences between two readings mean anything.
    if (!services.clock) {
        services.clock = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // A session's scans and reports share what the root servers handed on,
    // and one executor carries all their questions under one cap.
    if (!services.runtime) {
        services.runtime = std::make_shared<const dns::Runtime>(scan::ScanOptions{}.max_in_flight);
    }
    if (!services.scan) {
        scan::ScanOptions scan_options{.dns = services.dns, .pause = services.scan_pause};
        services.scan = [options = std::move(scan_options), runtime = services.runtime](
                            const std::string& domain, const scan::ProgressCallback& progress,
                            std::stop_token stop) {
            // Each scan works on its own copy of the options with a session tied to its own stop
            // token, so stopping one scan leaves the stored options fit for the next.
            scan::ScanOptions own = options;
            own.session = runtime->session(std::move(stop));
            return scan::deep_scan(domain, progress, own);
        };
    }
    if (!services.catalogue) {
        // The program's own catalogue lives as long as the program: not owned.
        services.catalogue = std::shared_ptr<const catalogue::Catalogue>(
            &catalogue::Catalogue::builtin(), [](const catalogue::Catalogue*) {});
    }
    if (!services.icon_path) {
        services.icon_path = QuorvaneApp::default_icon_path();
    }
    if (services.console == nullptr) {
        services.console = &std::cout;
    }
    return services;
}

// What the commands show while no window is attached: nothing.
class NoView final : public AppView {
public:
    void show_view(const std::string&) override {}
    void set_footer_text(const std::string&) override {}
    void set_export_enabled(bool) override {}
    void set_save_report_enabled(bool) override {}
    void set_scan_busy(bool) override {}
    void set_scan_progress(int, int) override {}
    void show_results(std::shared_ptr<const record::ResultsRecord>) override {}
    void show_scan_note(const std::string&) override {}
    void show_spf_result(bool, const std::vector<std::string>&) override {}
    void show_report(const GradedReport&) override {}
    std::string dkim_selectors() const override { return {}; }
};

// Shared by all controllers, which is fine because it holds no state; it outlives them as a
// namespace-scope object.
NoView NO_VIEW;

const std::string NO_DATA_TEXT = "Run a scan first.";

// Shapes a failure like an ordinary report: the tool "Lookup" and the message "timed out" give
// "=== Lookup ===" and "Lookup failed: timed out".
GradedReport failure_lines(const std::string& tool, const std::string& message) {
    return {{"=== " + tool + " ===", tool + " failed: " + message}, {}};
}

} // namespace

// The application object must exist already: the defaults ask it for the program's folder, and its
// aboutToQuit signal is connected here. dns and exporter are built from services_ after
// with_defaults has filled it, so services_ has to be declared before them in the class.
QuorvaneApp::QuorvaneApp(AppServices services)
    : latest_results(std::make_shared<const record::ResultsRecord>()),
      services_(with_defaults(std::move(services))), view_(&NO_VIEW),
      mailbox_(std::make_shared<UiMailbox>(&context_)),
      dns(std::make_shared<const dns::DNSCore>(services_.dns)),
      exporter(*services_.dialogs, *services_.clipboard) {
    // File > Exit and closing the last window both end the event loop.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context_, [this] { _stop_workers(); });
}

QuorvaneApp::~QuorvaneApp() {
    // From here on nothing a worker posts reaches the panels.
    mailbox_->close();
    // The mailbox is closed first because the posted closures hold a bare pointer to this object.
    _stop_workers();
}

// A view that has already been replaced changes nothing here, so a window closing late cannot cut
// off its successor.
void QuorvaneApp::detach(AppView& view) {
    if (view_ == &view) {
        view_ = &NO_VIEW;
    }
}

std::filesystem::path QuorvaneApp::default_icon_path() {
    const std::filesystem::path program_dir = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path resources = program_dir / ".." / "share" / "quorvane";
    std::error_code ec;
    // The folder is tested, not the icon itself. A program in /usr/bin gives
    // /usr/share/quorvane/app.ico once ".." is folded away; without that folder the name stays
    // relative to the current directory.
    if (!program_dir.empty() && std::filesystem::is_directory(resources, ec)) {
        return (resources / "app.ico").lexically_normal();
    }
    return "app.ico";
}

// With an absolute XDG_CONFIG_HOME of /cfg the result is /cfg/quorvane/profile.json; otherwise
// HOME decides, with .config below it. When neither helps, the path is empty, which with_defaults
// takes as no profile.
std::filesystem::path QuorvaneApp::default_profile_path() {
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder;
    if (config != nullptr && std::filesystem::path(config).is_absolute()) {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::filesystem::path(home) / ".config";
    } else {
        return {};
    }
    return folder / "quorvane" / "profile.json";
}

// Only asks the workers to stop and does not wait for them. Setting the report number to 0 means
// that no report is awaited, so one posted afterwards is dropped by _show_report. It may run
// twice, at the end of the event loop and again in the destructor.
void QuorvaneApp::_stop_workers() {
    scan_stop_.request_stop();
    report_stop_.request_stop();
    report_id_ = 0;
}

void QuorvaneApp::_assert_ui_thread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

void QuorvaneApp::about() {
    services_.dialogs->information(
        "About Quorvane Analysis Tool",
        std::string("Quorvane Analysis Tool\nVersion ") + quorvane::VERSION +
            "\nBuilt on Qt, ldns and libidn2.\n\nDrawn and written by the Quorvane team.\n"
            "A high\u2011performance DNS analysis engine.");
}

// Blocks until the event loop ends and gives back its exit code.
int QuorvaneApp::run() {
    return QApplication::exec();
}

// ---- views and status ---------------------------------------------------------------

void QuorvaneApp::show_view(const std::string& name) {
    _assert_ui_thread();
    view_->show_view(name);
}

// Joins the parts that exist with " | ". A scan of 1.234 seconds adds "Last scan: 1.23s"; while
// last_scan_time is empty, as during a scan, that part is left out.
void QuorvaneApp::update_footer() {
    std::vector<std::string> parts = {std::string("v") + quorvane::VERSION};
    if (last_scan_time) {
        // Written with a decimal point whatever the user's locale: the C
        // library's printf would follow the locale Qt takes at start-up.
        char seconds[64];
        const auto written = std::to_chars(seconds, seconds + sizeof seconds, *last_scan_time,
                                           std::chars_format::fixed, 2);
        parts.push_back("Last scan: " + std::string(seconds, written.ptr) + "s");
    }
    std::string servers;
    for (const auto& server : dns->DNS_SERVERS) {
        servers += (servers.empty() ? "" : ", ") + server;
    }
    parts.push_back("DNS: " + servers);
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : " | ") + part;
    }
    view_->set_footer_text(text);
}

// ---- scans ------------------------------------------------------------------------------

void QuorvaneApp::start_scan(const std::string& domain) {
    _assert_ui_thread();
    const std::string trimmed = util::trim(domain);
    if (trimmed.empty()) {
        services_.dialogs->warning("Input Required", "Please enter a domain name.");
        return;
    }
    // The one check of a name every front end makes: a name it refuses is
    // never asked about, and the reason shows where a failed scan's error
    // does, in the results view.
    const dns::DomainInput input = dns::check_domain_input(trimmed);
    // A refused name also clears what an earlier scan left, so that checks and exports cannot run
    // on a domain other than the one the user sees.
    if (!input.ok()) {
        latest_domain.clear();
        latest_results = std::make_shared<const record::ResultsRecord>();
        last_scan_time.reset();
        update_footer();
        show_view("dns");
        view_->set_export_enabled(false);
        view_->show_scan_note({});
        // This record goes to the view only. latest_results stays empty, so the exports still
        // answer that a scan is needed.
        view_->show_results(std::make_shared<const record::ResultsRecord>(record::ResultsRecord{
            {"ERROR", record::Value(record::List{
                          "'" + input.shown + "' is not a domain to scan: " + input.problem})}}));
        return;
    }
    const std::string name = input.name;
    // From here on the checked form of the name is used, not the text as typed. It is stored
    // before the scan ends, so checks that need just a domain can run meanwhile; those that read
    // the scan wait for its results.
    latest_domain = name;
    latest_results = std::make_shared<const record::ResultsRecord>();
    last_scan_time.reset();
    update_footer();
    show_view("dns");
    view_->set_export_enabled(false);
    view_->show_scan_note(input.taken_from().empty()
                              ? std::string()
                              : "Scanning " + name + ", " + input.taken_from());
    view_->set_scan_busy(true);
    // Stands until the scan reports its own counts through the progress callback.
    view_->set_scan_progress(0, 1);
    // Read before the job is queued, so the time shown includes any wait for a thread.
    const double start = services_.clock();
    // Only one scan runs at a time; a stop source per scan lets the program's
    // end tell it that its result is no longer wanted.
    scan_stop_ = std::stop_source();

    // The worker owns copies of all it uses; `self` only rides along in the
    // closures it posts, which run on this thread while the controller lives.
    auto fail = [self = this](const std::string& message) {
        self->services_.dialogs->error("Error", "Scan failed: " + message);
    };
    // The token the lane hands to the job goes unused; the scan listens to scan_stop_ instead,
    // which _stop_workers can reach.
    const bool started = _start_job([self = this, mailbox = mailbox_, scan = services_.scan,
                                     clock = services_.clock, domain = name, start,
                                     stop = scan_stop_.get_token(), fail](std::stop_token) {
        try {
            // Called from the scan's side, so it only posts; the view itself is touched on the
            // user-interface thread.
            auto progress = [mailbox, self](int done, int total) {
                mailbox->post([self, done, total] { self->view_->set_scan_progress(done, total); });
            };
            // The record is const from the moment it is made, so the worker and the user-interface
            // thread can share it without a copy or a lock.
            auto results =
                std::make_shared<const record::ResultsRecord>(scan(domain, progress, stop));
            const double duration = clock() - start;
            // The results go in before the busy state ends, so the view is never idle with the old
            // results still showing.
            mailbox->post([self, domain, results, duration] {
                self->set_results(domain, results, duration);
                self->view_->set_scan_busy(false);
                self->view_->set_scan_progress(1, 1);
            });
        } catch (const std::exception& e) {
            mailbox->post([fail, message = std::string(e.what())] { fail(message); });
            mailbox->post([self] { self->view_->set_scan_busy(false); });
        } catch (...) {
            mailbox->post([fail] { fail("unknown failure"); });
            mailbox->post([self] { self->view_->set_scan_busy(false); });
        }
    });
    if (!started) {
        // No thread to run it on (the system's limit): the scan fails at once.
        fail("no thread could be started for the scan");
        view_->set_scan_busy(false);
    }
}

// Returns false when the executor has no thread after the submit. The caller must then report the
// failure itself, since the job will not run and can post nothing.
bool QuorvaneApp::_start_job(exec::Lane::Task job) {
    std::stop_source source = job_lane_.submit(std::move(job));
    if (services_.runtime->executor().threads() == 0) {
        source.request_stop(); // dropped: it would wait for a thread forever
        return false;
    }
    return true;
}

// A null record is replaced by an empty one, because the checks and exports dereference
// latest_results without testing it.
void QuorvaneApp::set_results(const std::string& domain,
                              std::shared_ptr<const record::ResultsRecord> results,
                              double scan_time) {
    _assert_ui_thread();
    latest_domain = domain;
    latest_results = results ? std::move(results) : std::make_shared<const record::ResultsRecord>();
    last_scan_time = scan_time;
    update_footer();
    view_->show_results(latest_results);
    view_->set_export_enabled(true);
}

// ---- advanced tools ---------------------------------------------------------------------

bool QuorvaneApp::_warn_without(bool present, const char* title) {
    if (!present) {
        services_.dialogs->warning(title, NO_DATA_TEXT);
    }
    return !present;
}

// Adapts a function that gives plain lines. The result carries no grades, findings or evidence, so
// saving it with evidence has none to add.
void QuorvaneApp::run_report(const std::string& tool, ReportFunction report) {
    run_graded_report(tool, [report = std::move(report)](const dns::DNSCore& core) {
        return GradedReport{report(core), {}};
    });
}

void QuorvaneApp::run_graded_report(const std::string& tool, GradedReportFunction report,
                                    std::shared_ptr<evidence::Evidence> evidence) {
    _assert_ui_thread();
    // The report still running is no longer wanted: it sends nothing more, and
    // its lines, should it still post them, are dropped by their number.
    report_stop_.request_stop();
    report_stop_ = std::stop_source();
    // With report 4 still running, the next gets number 5 and report_id_ becomes 5. When report 4
    // posts its lines after all, 4 is not 5 and _show_report drops them.
    const std::uint64_t id = ++reports_started_;
    report_id_ = id;

    // One report is one job: it asks each question once. Its evidence hangs
    // on a gate that paces nothing, which every exchange goes through, and
    // its signatures are checked against the time the evidence keeps.
    std::shared_ptr<dns::QueryGate> gate;
    // A copy, so the fixed clock set below holds for this report alone and the session's
    // configuration keeps its own.
    dns::ResolverConfig config = services_.dns;
    if (evidence) {
        gate = std::make_shared<dns::QueryGate>(0);
        gate->set_evidence(evidence);
        config.dnssec_clock = dns::fixed_clock(evidence->document().run.time);
    }
    // The core is built here, before the job runs, with a session that carries this report's stop
    // token; a later report or the program's end can thus stop its questions. The job holds the
    // core and the evidence itself and reads no member of the controller.
    const bool started = _start_job(
        [self = this, mailbox = mailbox_, id, tool,
         core = std::make_shared<const dns::DNSCore>(
             std::move(config), services_.runtime->session(report_stop_.get_token(), gate)),
         report = std::move(report), evidence](std::stop_token) {
            // Failures become reports as well, so they take the same way to the view and are
            // dropped alike when superseded.
            GradedReport lines;
            try {
                lines = report(*core);
            } catch (const std::exception& e) {
                lines = failure_lines(tool, e.what());
            } catch (...) {
                lines = failure_lines(tool, "unknown failure");
            }
            // Attached after a failure too, so what was exchanged before it can still be saved.
            lines.evidence = evidence;
            mailbox->post([self, id, lines = std::move(lines)] { self->_show_report(id, lines); });
        });
    if (!started) {
        _show_report(id, failure_lines(tool, "no thread could be started for the report"));
    }
}

void QuorvaneApp::_show_report(std::uint64_t id, const GradedReport& report) {
    _assert_ui_thread();
    if (id != report_id_) {
        return; // superseded by a later report, or stopped at the end
    }
    // Nothing is awaited now, so a second post with the same number would be ignored.
    report_id_ = 0;
    view_->show_report(report);
    // Kept for the save commands, which therefore act on the report on screen even while another
    // is running.
    shown_report_ = report;
    view_->set_save_report_enabled(true);
    show_view("advanced");
}

// Runs a catalogue entry by its id; an unknown id does nothing. What the entry needs is checked
// first, so nothing is asked when the domain, the scan or a valid selector is missing.
void QuorvaneApp::run_check(const std::string& id) {
    _assert_ui_thread();
    const catalogue::Entry* entry = services_.catalogue->find(id);
    if (entry == nullptr) {
        return;
    }
    const bool reads_scan = entry->input == catalogue::Input::ScanRecord;
    // After a failed scan the domain is set but the record is empty: a check of the domain alone
    // still runs, while one that reads the scan warns with "No Data".
    if (_warn_without(reads_scan ? !latest_results->empty() && !latest_domain.empty()
                                 : !latest_domain.empty(),
                      reads_scan ? "No Data" : "No Domain")) {
        return;
    }
    std::vector<std::string> selectors;
    if (entry->takes_selectors) {
        // The user's own selectors, checked before anything is asked.
        const auto parsed = dns::parse_dkim_selector_list(view_->dkim_selectors());
        if (!parsed.problem.empty()) {
            services_.dialogs->warning("Invalid Selector", parsed.problem);
            return;
        }
        selectors = parsed.names;
    }
    // Such an entry runs at once on this thread and keeps no evidence.
    if (entry->opens_window) {
        _open_window(*entry, std::move(selectors));
        return;
    }
    // One time for the whole run, handed to the evidence; run_graded_report then checks signatures
    // against the time in that evidence, not the time of each answer.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Every exchange of the report, kept for Save Report with Evidence.
    auto kept = evidence::Evidence::recording(
        dns::evidence_run(services_.dns, std::string("quorvane ") + VERSION, std::string(entry->id),
                          latest_domain, selectors, now));
    run_graded_report(
        std::string(entry->title),
        [run = entry->run, domain = latest_domain, results = latest_results,
         selectors = std::move(selectors), id = std::string(entry->id),
         graded = entry->graded](const dns::DNSCore& core) mutable {
            catalogue::CheckResult result =
                run({core, domain, selectors, [&results] { return *results; }});
            GradedReport report{std::move(result.lines), {}, std::move(id), domain, graded,
                                result.findings};
            report.state = std::move(result.state);
            // A finding shown on a line of its own colours that line.
            for (const auto& finding : result.findings) {
                if (finding.line && *finding.line < report.lines.size()) {
                    report.grades.resize(report.lines.size());
                    report.grades[*finding.line] = finding.grade;
                }
            }
            return report;
        },
        std::move(kept));
}

// Runs the entry directly, so the window waits for it; that suits only entries that send no
// questions. A failure shows as an error box and opens nothing.
void QuorvaneApp::_open_window(const catalogue::Entry& entry, std::vector<std::string> selectors) {
    catalogue::CheckResult result;
    try {
        // It asks nothing: the footer's DNSCore, which sends nothing else, will do.
        result = entry.run({*dns, latest_domain, std::move(selectors),
                            [results = latest_results] { return *results; }});
    } catch (const std::exception& e) {
        services_.dialogs->error("Error", std::string(entry.title) + " failed: " + e.what());
        return;
    }
    std::vector<std::string> messages;
    for (const auto& finding : result.findings) {
        messages.push_back(finding.message);
    }
    // Only a grade of exactly Pass counts as success; the messages are passed on whatever the
    // grade.
    view_->show_spf_result(result.grade == catalogue::Grade::Pass, messages);
}

// ---- export -------------------------------------------------------------------------------

void QuorvaneApp::save_report() {
    _assert_ui_thread();
    if (!shown_report_) {
        return;
    }
    // The JSON is handed over as a function, so it is built only if asked for. It holds its own
    // copy of the report, since shown_report_ may be replaced while a dialog is open.
    exporter.save_report(shown_report_->lines, [report = *shown_report_] {
        return exporting::report_json(report.domain, report.kind, report.graded, report.findings,
                                      report.lines);
    });
}

void QuorvaneApp::save_report_with_evidence() {
    _assert_ui_thread();
    if (!shown_report_) {
        return;
    }
    const auto kept = shown_report_->evidence;
    exporter.save_report(
        shown_report_->lines,
        [report = *shown_report_] {
            return exporting::report_json(report.domain, report.kind, report.graded,
                                          report.findings, report.lines);
        },
        [kept] { return kept ? evidence::to_text(kept->document()) : std::string(); });
}

// Exporting may be enabled while the record is empty, since set_results enables it for whatever it
// receives, so each export tests the record itself.
void QuorvaneApp::export_zone() {
    if (_warn_without(!latest_results->empty(), "No Data")) {
        return;
    }
    const auto results = latest_results; // kept alive across the dialog
    exporter.export_zone_file(*results, latest_domain);
}

void QuorvaneApp::export_json() {
    if (_warn_without(!latest_results->empty(), "No Data")) {
        return;
    }
    // Held for the same reason as in export_zone: a scan started meanwhile swaps latest_results,
    // and this pointer keeps the old record alive.
    const auto results = latest_results;
    exporter.export_json(*results, latest_domain);
}

void QuorvaneApp::export_csv() {
    if (_warn_without(!latest_results->empty(), "No Data")) {
        return;
    }
    const auto results = latest_results;
    exporter.export_csv(*results, latest_domain);
}

void QuorvaneApp::copy_all() {
    if (_warn_without(!latest_results->empty(), "No Data")) {
        return;
    }
    const auto results = latest_results;
    exporter.copy_all_results(*results);
}

} // namespace quorvane::gui

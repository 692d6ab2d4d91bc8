#pragma once
// QuorvaneApp: the controller of the desktop program. It keeps the latest
// scan's domain, record and duration and the current theme, and turns user
// commands into work, shown through the window attached to it (AppView;
// MainWindow builds the widgets, the controller holds none). Scans and the
// advanced tools run as jobs, tasks of an executor the controller owns (their
// questions are tasks of the same executor, the runtime's,
// AppServices::runtime), and their results come back to the
// user-interface thread as queued calls through a mailbox (ui_mailbox.h) that
// the controller closes when it goes, so nothing a job posts later runs.
//
// A worker receives everything by value when it starts (the domain or the
// record, shared ownership of the DNSCore it uses, copies of the clock and the
// scan function) and never touches a widget or a field of the controller.
// Every operation here runs on the user-interface thread; the controller takes
// no locks.
//
// The tools view answers the last request: starting a report tool tells the
// report still running to stop (its lookups send nothing more) and drops its
// lines, so at most one report is in flight and a slow report never replaces
// one asked for later. Leaving the event loop (File > Exit, closing the
// window) and destroying the controller stop the scan and the report in
// flight the same way.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "dns/checks/grade.h"
#include "dns/dns_core.h"
#include "gui/app_commands.h"
#include "gui/app_view.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/exporter.h"
#include "gui/theme_manager.h"
#include "gui/ui_mailbox.h"
#include "record/value.h"
#include "scan/deep_scan.h"

namespace quorvane::gui {

// Runs one scan on a worker thread; may throw. Once stop is requested the
// scan's result is no longer wanted: its lookups should end early.
using ScanFunction = std::function<record::ResultsRecord(
    const std::string& domain, const scan::ProgressCallback& progress, std::stop_token stop)>;

// A report tool's work, run on a worker with a DNSCore of its own (whose
// lookups end early once the report is superseded); returns the report lines.
// May throw: the tools view then shows the failure.
using ReportFunction = std::function<std::vector<std::string>(const dns::DNSCore& dns)>;

using GradedReportFunction = std::function<GradedReport(const dns::DNSCore& dns)>;

// What the controller works with. Every member left empty takes the real
// program's choice; tests set them.
struct AppServices {
    // Message boxes and the save dialog. Default: Qt's, without a parent
    // window (the program passes its main window's).
    std::shared_ptr<Dialogs> dialogs;
    // Default: the system clipboard.
    std::shared_ptr<Clipboard> clipboard;
    // Wall clock in seconds; also called on scan workers. Default: a steady clock.
    std::function<double()> clock;
    // Servers of the tools' DNSCore and of each scan's own, and the profile
    // the tools grade by.
    dns::ResolverConfig dns;
    // The user's profile, laid over dns.profile once when the controller is
    // made, when the file exists. Default: profile.json in quorvane/ of
    // $XDG_CONFIG_HOME, or of ~/.config; empty: none. A file that can't be
    // used is named in one warning box with the key and the reason, and the
    // tools grade by dns.profile as it was.
    std::optional<std::filesystem::path> profile_path;
    // The program's runtime: the executor every job and every question runs
    // on, and the delegation cache the session's scans and reports share.
    // Default: one capped at a scan's default max_in_flight.
    std::shared_ptr<const dns::Runtime> runtime;
    // Pause after each scan step.
    std::chrono::milliseconds scan_pause{50};
    std::chrono::milliseconds splash_duration{1500};
    // Default: app.ico in ../share/quorvane beside the executable when that
    // folder exists (an installed program), else app.ico in the working folder.
    std::optional<std::filesystem::path> icon_path;
    // Default: scan::deep_scan with dns and scan_pause.
    ScanFunction scan;
    // Where "Icon load failed: ..." goes. Default: standard output.
    std::ostream* console = nullptr;
    // The checks the tool buttons run. Default: the program's own catalogue.
    std::shared_ptr<const catalogue::Catalogue> catalogue;
};

class QuorvaneApp final : public AppCommands {
public:
    // Builds no widget: a window attaches itself (MainWindow). Until one does,
    // and after it detaches, what the commands would show goes nowhere.
    explicit QuorvaneApp(AppServices services = {});
    ~QuorvaneApp() override;
    QuorvaneApp(const QuorvaneApp&) = delete;
    QuorvaneApp& operator=(const QuorvaneApp&) = delete;

    void attach(AppView& view) { view_ = &view; }
    // Detaches view when it is the one attached.
    void detach(AppView& view);
    const AppServices& services() const { return services_; }
    const catalogue::Catalogue& catalogue() const { return *services_.catalogue; }

    // ---- commands ------------------------------------------------------------------
    void start_scan(const std::string& domain) override;
    void set_results(const std::string& domain,
                     std::shared_ptr<const record::ResultsRecord> results, double scan_time);
    void show_view(const std::string& name) override;
    void update_footer();

    // Runs the catalogue's entry on the last scanned domain: an entry that
    // reads a scan record warns "No Data" without one, any other "No Domain"
    // without a domain; an entry that takes selectors first checks the
    // "Selectors:" field ("Invalid Selector"). An entry that opens a window
    // (the SPF test) shows its verdict in the results view's window when its job ends;
    // every other entry's report shows in the tools view, its graded lines in
    // their grade's colour. The desktop has no server options: the MTA-STS
    // policy is fetched from port 443 and its certificate checked against the
    // system's store.
    void run_check(const std::string& id) override;

    // Starts a report tool: stops the report still running and drops its
    // lines, then runs report on a worker and shows its lines in the tools
    // view, bringing that view forward. A report that throws shows
    // "=== {tool} ===" and "{tool} failed: {message}" instead. tool is the
    // name the user knows it by (its button's text).
    void run_report(const std::string& tool, ReportFunction report);
    // The same for a report with graded lines.
    // With evidence (recording), every exchange of the report goes through
    // it, and the report carries it.
    void run_graded_report(const std::string& tool, GradedReportFunction report,
                           std::shared_ptr<evidence::Evidence> evidence = nullptr);
    // True from the start of a report until its lines are shown (or it is
    // superseded by the next one).
    bool report_running() const { return report_id_ != 0; }
    // True from the start of a window's verdict until its window opens.
    bool window_running() const { return window_id_ != 0; }

    // Stop (the button, Escape): the scan, the report or the window's
    // verdict in flight is no longer wanted; nothing it posts is shown, and
    // the job's text says "Stopped".
    void stop_jobs();
    // Whether stop_jobs has something to stop.
    bool job_running() const { return scan_id_ != 0 || report_id_ != 0 || window_id_ != 0; }

    void export_zone();
    void export_json();
    void export_csv();
    void copy_all();
    // Export > Save Report…: the tools view's current report, as text or, for
    // a name ending in ".json", as the command line's report object.
    void save_report();
    // Export > Save Report with Evidence…: the same, and beside it
    // (NAME.evidence.json for NAME.txt or NAME.json) every exchange the
    // report had, as quorvane-cli report --from-evidence reads it.
    void save_report_with_evidence();
    // Help > About.
    void about();

    // Enters the event loop; returns its exit code when it ends.
    int run();

    const Palette& palette() const override { return theme.get(); }
    Clipboard& clipboard() override { return *services_.clipboard; }
    void show_status(const std::string& text) override;

    // The resource folder rule for the icon file.
    static std::filesystem::path default_icon_path();
    // $XDG_CONFIG_HOME/quorvane/profile.json, else ~/.config/quorvane/profile.json;
    // empty when neither variable names a folder.
    static std::filesystem::path default_profile_path();

    // ---- state -----------------------------------------------------------------------
    // Never null; an empty record before the first scan and while one runs.
    std::shared_ptr<const record::ResultsRecord> latest_results;
    std::string latest_domain;
    std::optional<double> last_scan_time;

private:
    AppServices services_;
    QObject context_; // the mailbox's target; lives on the user-interface thread
    AppView* view_;   // never null: a view that shows nothing when none is attached
    std::shared_ptr<UiMailbox> mailbox_;
    // Told to stop when the scan's result is no longer wanted; the scan in
    // flight's number (0: none), whose posts alone are shown.
    std::stop_source scan_stop_;
    std::uint64_t scan_id_ = 0;
    std::uint64_t scans_started_ = 0;
    // The report in flight: its stop and its number (0: none). Lines posted by
    // a report with another number are dropped.
    std::stop_source report_stop_;
    std::uint64_t report_id_ = 0;
    std::uint64_t reports_started_ = 0;
    // The window's verdict in flight (Entry::opens_window), the same way.
    std::stop_source window_stop_;
    std::uint64_t window_id_ = 0;
    std::uint64_t windows_started_ = 0;
    // The report the tools view shows.
    std::optional<GradedReport> shown_report_;
    // The jobs: a scan, a report, and a superseded one still ending, as tasks
    // of the session's one executor, which also carries their questions (a
    // job waiting for its questions runs them itself when the cap is
    // reached). Nothing runs on a thread of its own; destroying the
    // controller stops the lane, and the jobs, told to stop, end within
    // milliseconds.
    exec::Lane job_lane_{services_.runtime->executor()};

public:
    ThemeManager theme;
    // Its DNS_SERVERS feed the footer; it asks nothing. Each report runs on
    // a DNSCore of its own with the same servers and a session of its own,
    // so that it can be stopped alone.
    std::shared_ptr<const dns::DNSCore> dns;
    Exporter exporter;

private:
    void _show_report(std::uint64_t id, const GradedReport& report);
    // Runs an entry that opens a window (Entry::opens_window) as a job; the
    // window opens when it ends, unless another was asked for meanwhile.
    void _open_window(const catalogue::Entry& entry, std::vector<std::string> selectors);
    // Stops the scan and the report in flight; what they post is dropped.
    void _stop_workers();
    bool _warn_without(bool present, const char* title);
    // Queues job on the job lane; false when no thread could be made for it
    // (the system's limit), in which case it never runs.
    bool _start_job(exec::Lane::Task job);
    void _assert_ui_thread() const;
    void _update_stop();
    // DOMAIN-KIND.txt for the report shown.
    std::string _report_file_name() const;
};

} // namespace quorvane::gui

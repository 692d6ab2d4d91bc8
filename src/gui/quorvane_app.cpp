#include "gui/quorvane_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QMenuBar>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>

#include "dns/reports/dkim.h"
#include "dns/reports/spf.h"
#include "export/check_json.h"
#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/navigation_panel.h"
#include "gui/qt_clipboard.h"
#include "gui/qt_dialogs.h"
#include "gui/results_view.h"
#include "gui/splash.h"
#include "gui/widget_style.h"
#include "util/text.h"
#include "version.h"

namespace quorvane::gui {

namespace {

AppServices with_defaults(AppServices services, QMainWindow& root) {
    if (!services.dialogs) {
        services.dialogs = std::make_shared<QtDialogs>(&root);
    }
    if (!services.clipboard) {
        services.clipboard = std::make_shared<QtClipboard>();
    }
    if (!services.clock) {
        services.clock = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    // A session's scans and reports share what the root servers handed on,
    // and one executor carries all their questions under one cap.
    if (!services.dns.delegations) {
        services.dns.delegations = std::make_shared<dns::DelegationCache>();
    }
    if (!services.dns.executor) {
        services.dns.executor = std::make_shared<exec::Executor>(scan::ScanOptions{}.max_in_flight);
    }
    if (!services.scan) {
        scan::ScanOptions scan_options{services.dns, services.scan_pause};
        scan_options.executor = services.dns.executor;
        services.scan = [options = std::move(scan_options)](const std::string& domain,
                                                            const scan::ProgressCallback& progress,
                                                            std::stop_token stop) {
            scan::ScanOptions own = options;
            own.dns.stop = std::move(stop);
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

const std::string NO_DATA_TEXT = "Run a scan first.";

GradedReport failure_lines(const std::string& tool, const std::string& message) {
    return {{"=== " + tool + " ===", tool + " failed: " + message}, {}};
}

} // namespace

QuorvaneApp::QuorvaneApp(QMainWindow& root_window, AppServices services)
    : root(&root_window), latest_results(std::make_shared<const record::ResultsRecord>()),
      services_(with_defaults(std::move(services), root_window)),
      mailbox_(std::make_shared<UiMailbox>(&context_)),
      theme([this](const Palette& palette) { _apply_palette(palette); }),
      dns(std::make_shared<const dns::DNSCore>(services_.dns)),
      exporter(*services_.dialogs, *services_.clipboard) {
    root->hide();

    // The splash holds the user-interface thread for its whole time: it is
    // drawn once and takes no input meanwhile.
    QWidget* splash = show_splash(root);
    QCoreApplication::processEvents();
    splash->repaint();
    std::this_thread::sleep_for(services_.splash_duration);
    delete splash;

    root->show();
    _set_icon();
    _configure_root();
    _build_menu();
    _build_layout();
    theme.apply_theme();
    // File > Exit and closing the last window both end the event loop.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &context_, [this] { _stop_workers(); });
}

QuorvaneApp::~QuorvaneApp() {
    // From here on nothing a worker posts reaches the panels.
    mailbox_->close();
    _stop_workers();
    delete root->centralWidget();
    delete root->menuBar();
}

std::filesystem::path QuorvaneApp::default_icon_path() {
    const std::filesystem::path program_dir = QCoreApplication::applicationDirPath().toStdString();
    const std::filesystem::path resources = program_dir / ".." / "share" / "quorvane";
    std::error_code ec;
    if (!program_dir.empty() && std::filesystem::is_directory(resources, ec)) {
        return (resources / "app.ico").lexically_normal();
    }
    return "app.ico";
}

void QuorvaneApp::_stop_workers() {
    scan_stop_.request_stop();
    report_stop_.request_stop();
    report_id_ = 0;
}

void QuorvaneApp::_assert_ui_thread() const {
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

// ---- start-up ------------------------------------------------------------------------

void QuorvaneApp::_set_icon() {
    const std::filesystem::path& path = *services_.icon_path;
    try {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            return;
        }
        const QString file = QString::fromStdString(path.string());
        QImageReader reader(file);
        if (reader.read().isNull()) {
            throw std::runtime_error(reader.errorString().toStdString());
        }
        root->setWindowIcon(QIcon(file));
    } catch (const std::exception& e) {
        *services_.console << "Icon load failed: " << e.what() << std::endl;
    }
}

void QuorvaneApp::_configure_root() {
    root->setWindowTitle(QStringLiteral("Quorvane Analysis Tool"));
    root->resize(900, 700);
}

void QuorvaneApp::_build_menu() {
    auto* bar = new QMenuBar(root);

    QMenu* file_menu = bar->addMenu(QStringLiteral("&File"));
    exit_action = file_menu->addAction(QStringLiteral("E&xit"));
    exit_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit_action->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(exit_action, &QAction::triggered, &context_, [] { QCoreApplication::quit(); });

    QMenu* view_menu = bar->addMenu(QStringLiteral("&View"));
    toggle_theme_action = view_menu->addAction(QStringLiteral("&Toggle Theme"));
    QObject::connect(toggle_theme_action, &QAction::triggered, &context_,
                     [this] { theme.toggle_theme(); });

    export_menu = bar->addMenu(QStringLiteral("&Export"));
    auto add_export = [this](const char* text, int& index, void (QuorvaneApp::*command)()) {
        QAction* action = export_menu->addAction(QString::fromUtf8(text));
        QObject::connect(action, &QAction::triggered, &context_,
                         [this, command] { (this->*command)(); });
        index = static_cast<int>(export_menu->actions().size()) - 1;
    };
    add_export("Export &Zone File", export_zone_index, &QuorvaneApp::export_zone);
    add_export("Export &JSON", export_json_index, &QuorvaneApp::export_json);
    add_export("Export &CSV", export_csv_index, &QuorvaneApp::export_csv);
    export_menu->addSeparator();
    add_export("&Copy All Results", export_copy_index, &QuorvaneApp::copy_all);
    export_menu->addSeparator();
    save_report_action = export_menu->addAction(QString::fromUtf8("Save &Report\u2026"));
    save_report_action->setEnabled(false);
    QObject::connect(save_report_action, &QAction::triggered, &context_, [this] { save_report(); });

    QMenu* help_menu = bar->addMenu(QStringLiteral("&Help"));
    about_action = help_menu->addAction(QStringLiteral("&About"));
    QObject::connect(about_action, &QAction::triggered, &context_, [this] { _about(); });

    root->setMenuBar(bar);
    _set_export_enabled(false);
}

void QuorvaneApp::_build_layout() {
    auto* central = new QWidget(root);
    root->setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    main_frame = new QFrame(central);
    set_style_name(main_frame, "TFrame");
    outer->addWidget(main_frame, 1);

    nav_panel = new NavigationPanel(main_frame, *this, *services_.catalogue);
    content_frame = new QFrame(main_frame);
    set_style_name(content_frame, "TFrame");
    auto* row = new QHBoxLayout(main_frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(nav_panel);
    row->addSpacing(20);
    row->addWidget(content_frame, 1);
    row->addSpacing(10);

    results_view = new ResultsView(content_frame, *this);
    advanced_view = new AdvancedToolsView(content_frame, *this);
    auto* content = new QVBoxLayout(content_frame);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(results_view);
    content->addWidget(advanced_view);
    advanced_view->hide();

    footer = new FooterBar(central);
    outer->addWidget(footer);

    // Made after the window was shown: shown now, not at the next event pass.
    central->show();
    show_view("dns");
}

void QuorvaneApp::_apply_palette(const Palette& colours) {
    set_plain_colors(root, "QMainWindow", colours.bg);
    nav_panel->apply_palette(colours);
    results_view->apply_palette(colours);
    advanced_view->apply_palette(colours);
    footer->apply_palette();
    // The content frame takes the style of the view last recoloured.
    set_style_name(content_frame, "Advanced.TFrame");
}

void QuorvaneApp::_about() {
    services_.dialogs->information(
        "About Quorvane Analysis Tool",
        std::string("Quorvane Analysis Tool\nVersion ") + quorvane::VERSION +
            "\nBuilt on Qt, ldns and libidn2.\n\nDrawn and written by the Quorvane team.\n"
            "A high\u2011performance DNS analysis engine.");
}

int QuorvaneApp::run() {
    return QApplication::exec();
}

// ---- views and status ---------------------------------------------------------------

void QuorvaneApp::show_view(const std::string& name) {
    _assert_ui_thread();
    if (name == "dns") {
        advanced_view->hide();
        results_view->show();
    } else if (name == "advanced") {
        results_view->hide();
        advanced_view->show();
    }
}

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
    footer->set_right(text);
}

void QuorvaneApp::_set_export_enabled(bool enabled) {
    const QList<QAction*> actions = export_menu->actions();
    for (int index : {export_zone_index, export_json_index, export_csv_index, export_copy_index}) {
        actions.at(index)->setEnabled(enabled);
    }
}

// ---- scans ------------------------------------------------------------------------------

void QuorvaneApp::start_scan(const std::string& domain) {
    _assert_ui_thread();
    const std::string trimmed = util::trim(domain);
    if (trimmed.empty()) {
        services_.dialogs->warning("Input Required", "Please enter a domain name.");
        return;
    }
    latest_domain = trimmed;
    latest_results = std::make_shared<const record::ResultsRecord>();
    last_scan_time.reset();
    update_footer();
    show_view("dns");
    _set_export_enabled(false);
    results_view->set_busy(true);
    results_view->set_progress(0, 1);
    const double start = services_.clock();
    // Only one scan runs at a time; a stop source per scan lets the program's
    // end tell it that its result is no longer wanted.
    scan_stop_ = std::stop_source();

    // The worker owns copies of all it uses; `self` only rides along in the
    // closures it posts, which run on this thread while the controller lives.
    auto fail = [self = this](const std::string& message) {
        self->services_.dialogs->error("Error", "Scan failed: " + message);
    };
    const bool started =
        _start_job([self = this, mailbox = mailbox_, scan = services_.scan, clock = services_.clock,
                    domain = trimmed, start, stop = scan_stop_.get_token(), fail](std::stop_token) {
            try {
                auto progress = [mailbox, self](int done, int total) {
                    mailbox->post(
                        [self, done, total] { self->results_view->set_progress(done, total); });
                };
                auto results =
                    std::make_shared<const record::ResultsRecord>(scan(domain, progress, stop));
                const double duration = clock() - start;
                mailbox->post([self, domain, results, duration] {
                    self->set_results(domain, results, duration);
                    self->results_view->set_busy(false);
                    self->results_view->set_progress(1, 1);
                });
            } catch (const std::exception& e) {
                mailbox->post([fail, message = std::string(e.what())] { fail(message); });
                mailbox->post([self] { self->results_view->set_busy(false); });
            } catch (...) {
                mailbox->post([fail] { fail("unknown failure"); });
                mailbox->post([self] { self->results_view->set_busy(false); });
            }
        });
    if (!started) {
        // No thread to run it on (the system's limit): the scan fails at once.
        fail("no thread could be started for the scan");
        results_view->set_busy(false);
    }
}

bool QuorvaneApp::_start_job(exec::Lane::Task job) {
    std::stop_source source = job_lane_.submit(std::move(job));
    if (jobs_.threads() == 0) {
        source.request_stop(); // dropped: it would wait for a thread forever
        return false;
    }
    return true;
}

void QuorvaneApp::set_results(const std::string& domain,
                              std::shared_ptr<const record::ResultsRecord> results,
                              double scan_time) {
    _assert_ui_thread();
    latest_domain = domain;
    latest_results = results ? std::move(results) : std::make_shared<const record::ResultsRecord>();
    last_scan_time = scan_time;
    update_footer();
    results_view->render(latest_results);
    _set_export_enabled(true);
}

// ---- advanced tools ---------------------------------------------------------------------

bool QuorvaneApp::_warn_without(bool present, const char* title) {
    if (!present) {
        services_.dialogs->warning(title, NO_DATA_TEXT);
    }
    return !present;
}

void QuorvaneApp::run_report(const std::string& tool, ReportFunction report) {
    run_graded_report(tool, [report = std::move(report)](const dns::DNSCore& core) {
        return GradedReport{report(core), {}};
    });
}

void QuorvaneApp::run_graded_report(const std::string& tool, GradedReportFunction report) {
    _assert_ui_thread();
    // The report still running is no longer wanted: it sends nothing more, and
    // its lines, should it still post them, are dropped by their number.
    report_stop_.request_stop();
    report_stop_ = std::stop_source();
    const std::uint64_t id = ++reports_started_;
    report_id_ = id;

    dns::DnsCoreOptions options = services_.dns;
    options.stop = report_stop_.get_token();
    options.memory = std::make_shared<dns::QueryMemory>(); // one report asks each question once
    const bool started =
        _start_job([self = this, mailbox = mailbox_, id, tool,
                    core = std::make_shared<const dns::DNSCore>(std::move(options)),
                    report = std::move(report)](std::stop_token) {
            GradedReport lines;
            try {
                lines = report(*core);
            } catch (const std::exception& e) {
                lines = failure_lines(tool, e.what());
            } catch (...) {
                lines = failure_lines(tool, "unknown failure");
            }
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
    report_id_ = 0;
    // A report that grades several things, each on a line of its own (the
    // summary, zone health), reads as a table of them. A report that judges
    // its whole text once (DMARC, DNSSEC validation) stays a document: its
    // lines, the verdict's coloured.
    const bool table = report.graded && std::any_of(report.findings.begin(), report.findings.end(),
                                                    [](const catalogue::Finding& finding) {
                                                        return finding.line.has_value();
                                                    });
    if (table) {
        advanced_view->write_table(report.lines, report.findings);
    } else {
        advanced_view->write_output(report.lines, report.grades);
    }
    shown_report_ = report;
    save_report_action->setEnabled(true);
    show_view("advanced");
}

void QuorvaneApp::run_spf_test() {
    _assert_ui_thread();
    if (_warn_without(!latest_results->empty() && !latest_domain.empty(), "No Data")) {
        return;
    }
    const auto verdict = dns::spf_test_verdict(*latest_results, latest_domain);
    results_view->show_spf_result(verdict.pass, verdict.messages);
}

void QuorvaneApp::run_check(const std::string& id) {
    _assert_ui_thread();
    if (id == "spf-test") {
        run_spf_test(); // its verdict shows in the results view
        return;
    }
    const catalogue::Entry* entry = services_.catalogue->find(id);
    if (entry == nullptr) {
        return;
    }
    const bool reads_scan = entry->input == catalogue::Input::ScanRecord;
    if (_warn_without(reads_scan ? !latest_results->empty() : !latest_domain.empty(),
                      reads_scan ? "No Data" : "No Domain")) {
        return;
    }
    std::vector<std::string> selectors;
    if (id == "dkim") {
        // The user's own selectors, checked before anything is asked.
        const auto parsed =
            dns::parse_dkim_selector_list(advanced_view->selectors_field->text().toStdString());
        if (!parsed.problem.empty()) {
            services_.dialogs->warning("Invalid Selector", parsed.problem);
            return;
        }
        selectors = parsed.names;
    }
    run_graded_report(std::string(entry->title),
                      [run = entry->run, domain = latest_domain, results = latest_results,
                       selectors = std::move(selectors), id = std::string(entry->id),
                       graded = entry->graded](const dns::DNSCore& core) mutable {
                          catalogue::CheckResult result =
                              run({core, domain, selectors, [&results] { return *results; }});
                          GradedReport report{
                              std::move(result.lines), {}, std::move(id), domain, graded,
                              result.findings};
                          // A finding shown on a line of its own colours that line.
                          for (const auto& finding : result.findings) {
                              if (finding.line && *finding.line < report.lines.size()) {
                                  report.grades.resize(report.lines.size());
                                  report.grades[*finding.line] = finding.grade;
                              }
                          }
                          return report;
                      });
}

// ---- export -------------------------------------------------------------------------------

void QuorvaneApp::save_report() {
    _assert_ui_thread();
    if (!shown_report_) {
        return;
    }
    exporter.save_report(shown_report_->lines, [report = *shown_report_] {
        return exporting::report_json(report.domain, report.kind, report.graded, report.findings,
                                      report.lines);
    });
}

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

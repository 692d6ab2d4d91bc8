/*
 * Builds the program's window inside a QMainWindow it is given, then carries messages between the
 * controller and the panels. Menu entries call the controller's commands; the AppView methods go
 * the other way and mostly hand their argument straight to a panel. Construction keeps an order:
 * splash, menu, layout, then attach and theme, because the controller's calls and the theme
 * listener both reach the panels through pointers that _build_layout sets. Destruction cuts those
 * two ties before it deletes the widgets.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/navigation_panel.h"
#include "gui/pictures/report_pictures.h"
#include "gui/quorvane_app.h"
#include "gui/results_view.h"
#include "gui/splash.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

MainWindow::MainWindow(QMainWindow& root, QuorvaneApp& app) : root_(&root), app_(app) {
    root_->hide();

    // The splash holds the user-interface thread for its whole time: it is
    // drawn once and takes no input meanwhile.
    QWidget* splash = show_splash(root_);
    // The sleep below stops all painting, so the splash must be on screen before it: pending
    // events are handled first, then repaint draws at once. Without them the wait could pass with
    // a blank splash.
    QCoreApplication::processEvents();
    splash->repaint();
    std::this_thread::sleep_for(app_.services().splash_duration);
    delete splash;

    root_->show();
    _set_icon();
    root_->setWindowTitle(QStringLiteral("Quorvane Analysis Tool"));
    root_->resize(900, 700);
    _build_menu();
    _build_layout();
    app_.attach(*this);
    // The listener goes in before apply_theme so that it is in place for the first palette, and
    // after _build_layout because _apply_palette uses each panel without a null check.
    app_.theme.set_listener([this](const Palette& colours) { _apply_palette(colours); });
    app_.theme.apply_theme();
}

MainWindow::~MainWindow() {
    // The listener holds this, so it is emptied before the panels go; a theme change arriving
    // later would otherwise recolour deleted widgets.
    app_.theme.set_listener({});
    app_.detach(*this);
    // The root window outlives this object and owns these widgets, so they are deleted here by
    // hand; the panels and menu actions go with them as their children.
    delete root_->centralWidget();
    delete root_->menuBar();
}

void MainWindow::_set_icon() {
    const AppServices& services = app_.services();
    const std::filesystem::path& path = *services.icon_path;
    try {
        std::error_code ec;
        // With ec given, a path that cannot be examined counts as absent instead of throwing. A
        // missing icon is passed over silently, one that exists but cannot be read is reported
        // below, and neither keeps the window from opening.
        if (!std::filesystem::exists(path, ec)) {
            return;
        }
        const QString file = QString::fromStdString(path.string());
        QImageReader reader(file);
        // QIcon reports no error for a bad file, so the image is decoded here first to get the
        // reader's error text.
        if (reader.read().isNull()) {
            throw std::runtime_error(reader.errorString().toStdString());
        }
        root_->setWindowIcon(QIcon(file));
    } catch (const std::exception& e) {
        *services.console << "Icon load failed: " << e.what() << std::endl;
    }
}

void MainWindow::_build_menu() {
    auto* bar = new QMenuBar(root_);

    QMenu* file_menu = bar->addMenu(QStringLiteral("&File"));
    exit_ = file_menu->addAction(QStringLiteral("E&xit"));
    exit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    exit_->setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(exit_, &QAction::triggered, &context_, [] { QCoreApplication::quit(); });

    QMenu* view_menu = bar->addMenu(QStringLiteral("&View"));
    toggle_theme_ = view_menu->addAction(QStringLiteral("&Toggle Theme"));
    QObject::connect(toggle_theme_, &QAction::triggered, &context_,
                     [this] { app_.theme.toggle_theme(); });

    export_menu_ = bar->addMenu(QStringLiteral("&Export"));
    // Each connection keeps its own copy of the command, so it stays valid after this local helper
    // and its arguments are gone.
    auto add_export = [this](const char* text, const std::function<void()>& command) {
        QAction* action = export_menu_->addAction(QString::fromUtf8(text));
        QObject::connect(action, &QAction::triggered, &context_, command);
        return action;
    };
    export_zone_ = add_export("Export &Zone File", [this] { app_.export_zone(); });
    export_json_ = add_export("Export &JSON", [this] { app_.export_json(); });
    export_csv_ = add_export("Export &CSV", [this] { app_.export_csv(); });
    export_menu_->addSeparator();
    copy_all_ = add_export("&Copy All Results", [this] { app_.copy_all(); });
    export_menu_->addSeparator();
    save_report_ = add_export("Save &Report\u2026", [this] { app_.save_report(); });
    // set_export_enabled does not cover the two save entries; set_save_report_enabled switches
    // them, so they are disabled here one by one.
    save_report_->setEnabled(false);
    save_evidence_ = add_export("Save Report with &Evidence\u2026",
                                [this] { app_.save_report_with_evidence(); });
    save_evidence_->setEnabled(false);

    QMenu* help_menu = bar->addMenu(QStringLiteral("&Help"));
    about_ = help_menu->addAction(QStringLiteral("&About"));
    QObject::connect(about_, &QAction::triggered, &context_, [this] { app_.about(); });

    root_->setMenuBar(bar);
    // Must come after the four export actions are made, since the call goes through their pointers
    // unchecked.
    set_export_enabled(false);
}

void MainWindow::_build_layout() {
    auto* central = new QWidget(root_);
    root_->setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    main_frame_ = new QFrame(central);
    set_style_name(main_frame_, "TFrame");
    outer->addWidget(main_frame_, 1);

    nav_panel_ = new NavigationPanel(main_frame_, app_, app_.catalogue());
    content_frame_ = new QFrame(main_frame_);
    set_style_name(content_frame_, "TFrame");
    auto* row = new QHBoxLayout(main_frame_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(nav_panel_);
    row->addSpacing(20);
    row->addWidget(content_frame_, 1);
    row->addSpacing(10);

    results_view_ = new ResultsView(content_frame_, app_);
    advanced_view_ = new AdvancedToolsView(content_frame_, app_);
    auto* content = new QVBoxLayout(content_frame_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    // Both views share one column and one of them is kept hidden, so the visible one gets the full
    // height.
    content->addWidget(results_view_);
    content->addWidget(advanced_view_);
    advanced_view_->hide();

    footer_ = new FooterBar(central);
    outer->addWidget(footer_);

    // Made after the window was shown: shown now, not at the next event pass.
    central->show();
    show_view("dns");
}

void MainWindow::_apply_palette(const Palette& colours) {
    set_plain_colors(root_, "QMainWindow", colours.bg);
    nav_panel_->apply_palette(colours);
    results_view_->apply_palette(colours);
    advanced_view_->apply_palette(colours);
    footer_->apply_palette();
    // The content frame takes the style of the view last recoloured.
    set_style_name(content_frame_, "Advanced.TFrame");
}

void MainWindow::show_view(const std::string& name) {
    // The old view is hidden before the other is shown, so the two are not laid out together. A
    // name other than these two changes nothing.
    if (name == "dns") {
        advanced_view_->hide();
        results_view_->show();
    } else if (name == "advanced") {
        results_view_->hide();
        advanced_view_->show();
    }
}

void MainWindow::set_footer_text(const std::string& text) {
    footer_->set_right(text);
}

void MainWindow::set_export_enabled(bool enabled) {
    for (QAction* action : {export_zone_, export_json_, export_csv_, copy_all_}) {
        action->setEnabled(enabled);
    }
}

void MainWindow::set_save_report_enabled(bool enabled) {
    save_report_->setEnabled(enabled);
    save_evidence_->setEnabled(enabled);
}

void MainWindow::set_scan_busy(bool busy) {
    results_view_->set_busy(busy);
}

void MainWindow::set_scan_progress(int done, int total) {
    results_view_->set_progress(done, total);
}

void MainWindow::show_results(std::shared_ptr<const record::ResultsRecord> results) {
    results_view_->render(std::move(results));
}

void MainWindow::show_scan_note(const std::string& note) {
    results_view_->set_note(note);
}

void MainWindow::show_spf_result(bool pass, const std::vector<std::string>& messages) {
    results_view_->show_spf_result(pass, messages);
}

void MainWindow::show_report(const GradedReport& report) {
    // A report that grades several things, each on a line of its own (the
    // summary, zone health), reads as a table of them. A report that judges
    // its whole text once (DMARC, DNSSEC validation) stays a document: its
    // lines, the verdict's coloured.
    const bool table = report.graded && std::any_of(report.findings.begin(), report.findings.end(),
                                                    [](const catalogue::Finding& finding) {
                                                        return finding.line.has_value();
                                                    });
    if (table) {
        advanced_view_->write_table(report.lines, pictures::with_server_answers(report));
    } else {
        advanced_view_->write_output(report.lines, report.grades);
    }
    advanced_view_->show_picture(report);
}

std::string MainWindow::dkim_selectors() const {
    // The field is read at the moment of the call and its text returned as typed, with no trimming
    // or splitting here.
    return advanced_view_->selectors_field->text().toStdString();
}

} // namespace quorvane::gui

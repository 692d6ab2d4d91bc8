#pragma once
// MainWindow: the window of the desktop program and everything in it: the
// title, size and icon, the menu, the navigation panel, the results view, the
// advanced tools view and the footer. It builds them (after the splash has
// had its time), keeps them to itself, recolours them when the theme changes
// and shows what the controller tells it through AppView; its menu entries
// and panels run the controller's commands.
//
// The window attaches itself to the controller when made and detaches when
// destroyed; the controller must outlive it. User-interface thread only.

#include <QMainWindow>
#include <QObject>
#include <string>

#include "gui/app_view.h"
#include "gui/palette.h"

class QAction;
class QFrame;
class QMenu;

namespace quorvane::gui {

class AdvancedToolsView;
class FooterBar;
class NavigationPanel;
class QuorvaneApp;
class ResultsView;

class MainWindow final : public AppView {
public:
    // root must outlive the window.
    MainWindow(QMainWindow& root, QuorvaneApp& app);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // ---- AppView -------------------------------------------------------------------
    void show_view(const std::string& name) override;
    void set_footer_text(const std::string& text) override;
    void set_export_enabled(bool enabled) override;
    void set_save_report_enabled(bool enabled) override;
    void set_scan_busy(bool busy) override;
    void set_scan_progress(int done, int total) override;
    void show_results(std::shared_ptr<const record::ResultsRecord> results) override;
    void show_scan_note(const std::string& note) override;
    void show_spf_result(bool pass, const std::vector<std::string>& messages) override;
    void show_report(const GradedReport& report) override;
    std::string dkim_selectors() const override;
    void set_job_text(const std::string& text) override;
    void set_stop_enabled(bool enabled) override;
    void show_report_pending(const std::string& text) override;
    void show_status(const std::string& text) override;

    // The parts, for tests and the program's own checks; read them, drive
    // them, but build nothing into them.
    QMainWindow* root() const { return root_; }
    NavigationPanel* nav_panel() const { return nav_panel_; }
    ResultsView* results_view() const { return results_view_; }
    AdvancedToolsView* advanced_view() const { return advanced_view_; }
    FooterBar* footer() const { return footer_; }
    QFrame* content_frame() const { return content_frame_; }
    QMenu* export_menu() const { return export_menu_; }
    QAction* export_zone_action() const { return export_zone_; }
    QAction* export_json_action() const { return export_json_; }
    QAction* export_csv_action() const { return export_csv_; }
    QAction* copy_all_action() const { return copy_all_; }
    QAction* save_report_action() const { return save_report_; }
    QAction* save_evidence_action() const { return save_evidence_; }
    QAction* exit_action() const { return exit_; }
    QAction* toggle_theme_action() const { return toggle_theme_; }
    QAction* focus_domain_action() const { return focus_domain_; }
    QAction* focus_filter_action() const { return focus_filter_; }
    QAction* scan_again_action() const { return scan_again_; }
    QAction* stop_action() const { return stop_; }
    QAction* about_action() const { return about_; }

private:
    void _set_icon();
    void _build_menu();
    void _build_layout();
    // Each panel recolours itself; the window and the content frame here.
    void _apply_palette(const Palette& colours);

    QMainWindow* root_;
    QuorvaneApp& app_;
    QObject context_; // the menu's connections end with the window

    QMenu* export_menu_ = nullptr;
    QAction* export_zone_ = nullptr;
    QAction* export_json_ = nullptr;
    QAction* export_csv_ = nullptr;
    QAction* copy_all_ = nullptr;
    QAction* save_report_ = nullptr;
    QAction* save_evidence_ = nullptr;
    QAction* exit_ = nullptr;
    QAction* toggle_theme_ = nullptr;
    QAction* focus_domain_ = nullptr;
    QAction* focus_filter_ = nullptr;
    QAction* scan_again_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* about_ = nullptr;

    QFrame* main_frame_ = nullptr;
    NavigationPanel* nav_panel_ = nullptr;
    QFrame* content_frame_ = nullptr;
    ResultsView* results_view_ = nullptr;
    AdvancedToolsView* advanced_view_ = nullptr;
    FooterBar* footer_ = nullptr;
};

} // namespace quorvane::gui

#pragma once
// ResultsView: the domain field with "Deep Scan", the filter, the progress bar
// and the list of foldable result sections (one per key of the record shown,
// each entry a zebra-striped row with a "Copy" button). It also opens the
// "SPF Validation Result" window.
//
// It shows only the record render() hands it. The filter, the folds and the
// scroll position carry over from one record to the next. User-interface
// thread only.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/app_commands.h"
#include "gui/results_filter.h"
#include "gui/results_list.h"
#include "gui/results_model.h"
#include "gui/spf_result_window.h"
#include "gui/wheel_steps.h"
#include "record/value.h"

namespace quorvane::gui {

class ResultsView : public QFrame {
public:
    ResultsView(QWidget* parent, AppCommands& app);

    // While busy, neither the "Deep Scan" button nor Return in the domain field
    // starts a scan; the filter and the list stay usable, the rows greyed
    // until the scan's own replace them.
    void set_busy(bool busy);
    bool busy() const { return busy_; }
    void set_progress(int done, int total);
    // The words beside the progress bar: what the job does, or how it ended.
    void set_job_text(const std::string& text);
    // Shows results (shared, never changed afterwards) and redraws the list.
    void render(std::shared_ptr<const record::ResultsRecord> results);
    // Recolours the frame, the results area, the rows and section bars
    // drawn, and the SPF window when one is open, at once.
    void apply_palette(const Palette& theme);
    // Shows note on a line of its own under the domain field; empty hides
    // the line, and the space it took.
    void set_note(const std::string& note);
    // Opens the SPF result window, closing one still open.
    void show_spf_result(bool status, const std::vector<std::string>& messages);

    const record::ResultsRecord& current_results() const { return *current_results_; }
    // A key's fold; a key never folded counts as unfolded.
    bool collapsed(const std::string& key) const;
    SpfResultWindow* spf_window() const { return spf_window_.data(); }

    QLineEdit* domain_entry;
    QPushButton* scan_button;
    QLabel* domain_note; // hidden while it has nothing to say
    QLineEdit* filter_entry;
    QPushButton* clear_filter_btn;
    QProgressBar* progress;
    // Stops the scan or report in flight (as Escape does); enabled while one runs.
    QPushButton* stop_button;
    QLabel* job_text;
    QFrame* results_border;
    QFrame* results_container;
    ResultsList* canvas;
    QScrollBar* scrollbar;

private:
    void _start_scan();
    void _on_filter_change();
    void _clear_filter();
    void _render();
    void _toggle_section(const std::string& rtype);
    void _hover(std::size_t row, bool entering);
    void _copy(const std::string& text);
    // The row's menu: Copy, Copy All, Copy as JSON and, where one reads the
    // row's records, the tool for the name. Built here, shown by show_menu.
    void _context_menu(std::size_t item, const QPoint& global);

public:
    // Shows a context menu and returns what was chosen; tests answer it.
    std::function<QAction*(QMenu& menu, const QPoint& global)> show_menu;

private:
    // Scrolls by the wheel: whole notches of angle delta (see WheelSteps), or
    // by pixels when the device gives them.
    void _on_mousewheel(const QPoint& angle_delta, const QPoint& pixel_delta);

    AppCommands& app_;
    std::shared_ptr<const record::ResultsRecord> current_results_;
    std::map<std::string, bool> collapsed_;
    QPointer<SpfResultWindow> spf_window_;
    bool busy_ = false;
    bool refocus_domain_ = false;
    WheelSteps wheel_;
    // The record's items, and which of them the filter and the folds show.
    ResultsModel* model_;
    ResultsFilter* filter_;
};

} // namespace quorvane::gui

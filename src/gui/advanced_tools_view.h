#pragma once
// AdvancedToolsView: the report of the tool that finished last, one label per
// report line in a monospaced font, in a scrolling output area. Lines are
// never wrapped: one wider than the area brings a horizontal scrollbar.
// A graded report shows as a table instead (GradedTableView): its title line
// above, one row per finding below.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/check_result.h"
#include "dns/checks/grade.h"
#include "gui/app_commands.h"
#include "gui/app_view.h"
#include "gui/graded_table_view.h"
#include "gui/pictures/picture_view.h"
#include "gui/wheel_steps.h"

namespace quorvane::gui {

class AdvancedToolsView : public QFrame {
public:
    AdvancedToolsView(QWidget* parent, AppCommands& app);

    // Replaces the output with the report lines, in the palette current now.
    // The scroll position stays where it was. grades is empty or holds one
    // entry per line: a graded line (its text holds the grade's word) shows
    // in the grade's colour of that palette (grade_colors.h), the others in
    // "fg".
    void write_output(const std::vector<std::string>& lines,
                      const std::vector<std::optional<dns::checks::Grade>>& grades = {});
    // Replaces the output with a graded report's table, in the palette current
    // now: the first line as its title, a row per finding.
    void write_table(const std::vector<std::string>& lines,
                     const std::vector<catalogue::Finding>& findings);
    // Shows the report's picture under its lines or table (the chain of
    // trust, the SPF include tree, the delegation), or hides the picture of
    // the report before when this one has none. The delegation's address
    // nodes open onto what their server answered.
    void show_picture(const GradedReport& report);
    // The labels of the lines shown, in order; none while a table shows.
    std::vector<QLabel*> output_labels() const;

    // Recolours the frame, the header and the output area; the lines or the
    // table shown keep their colours until the next report.
    void apply_palette(const Palette& theme);
    void set_canvas_background(const QColor& color);
    // Scrolls by the wheel's angle delta: a unit a notch (120), negated, with
    // what smaller moves leave over added to the next (see WheelSteps); a unit
    // is a tenth of the visible height. A device that gives pixel deltas
    // scrolls by those instead.
    void _on_mousewheel(int delta);

    QLabel* header;
    // The user's own DKIM selectors, comma- or space-separated, which DKIM
    // Scan checks after the built-in ones. Kept for the session only.
    QLabel* selectors_label;
    QLineEdit* selectors_field;
    QFrame* output_border;
    QFrame* output_container;
    QScrollArea* canvas;
    QScrollBar* scrollbar;
    QFrame* output_frame;
    // The graded report's title and table, in the output area in place of
    // the canvas; hidden while lines show.
    QLabel* report_title;
    GradedTableView* report_table;
    // The report's picture, hidden for a report without one.
    pictures::PicturePanel* picture;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _clear_lines();

    AppCommands& app_;
    WheelSteps wheel_;
    // The report whose picture shows, for the evidence its nodes open onto.
    std::shared_ptr<const GradedReport> pictured_;
};

} // namespace quorvane::gui

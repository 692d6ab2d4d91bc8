#pragma once
// AdvancedToolsView: the report of the tool that finished last, one label per
// report line in a monospaced font, in a scrolling output area. Lines are
// never wrapped: one wider than the area brings a horizontal scrollbar.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <optional>
#include <string>
#include <vector>

#include "dns/checks/grade.h"
#include "gui/app_commands.h"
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
    // The labels of the lines shown, in order.
    std::vector<QLabel*> output_labels() const;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppCommands& app_;
    WheelSteps wheel_;
};

} // namespace quorvane::gui

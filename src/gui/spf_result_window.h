#pragma once
// The small "SPF Validation Result" window: the verdict and its messages. Not
// modal; it destroys itself when closed.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "gui/palette.h"

namespace quorvane::gui {

class SpfResultWindow : public QWidget {
public:
    // A window belonging to parent (it goes with it), in the colours of theme.
    // Its size is fixed: it has no maximise button. Escape closes it.
    SpfResultWindow(QWidget* parent, const Palette& theme, bool pass,
                    const std::vector<std::string>& messages);

    // Recolours everything in it, at once.
    void apply_palette(const Palette& theme);

    QLabel* heading;
    QLabel* status;
    QPlainTextEdit* text;
    QPushButton* close_button;

private:
    bool pass_;
};

} // namespace quorvane::gui

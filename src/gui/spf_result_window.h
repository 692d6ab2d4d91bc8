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
    SpfResultWindow(QWidget* parent, const Palette& theme, bool pass,
                    const std::vector<std::string>& messages);

    QLabel* heading;
    QLabel* status;
    QPlainTextEdit* text;
    QPushButton* close_button;
};

} // namespace quorvane::gui

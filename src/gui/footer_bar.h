#pragma once
// FooterBar: the strip along the bottom of the window, the product name on the
// left and the controller's status text on the right.

#include <QFrame>
#include <QLabel>
#include <string>

namespace quorvane::gui {

class FooterBar : public QFrame {
public:
    explicit FooterBar(QWidget* parent);

    // Gives the frame and its labels the footer's named styles.
    void apply_palette();
    // Replaces the right-hand text; nothing else changes it.
    void set_right(const std::string& text);
    // The status line between them: a short confirmation of what was done.
    void set_status(const std::string& text);

    QLabel* left_label;
    QLabel* right_label;
    QLabel* status_label;
};

} // namespace quorvane::gui

#pragma once
// The splash window shown while the program starts.

#include <QPoint>
#include <QSize>
#include <QWidget>

namespace quorvane::gui {

inline constexpr QSize SPLASH_SIZE{400, 240};

// Top-left corner that centres the splash on a screen of the given size, both
// halves rounded down.
QPoint splash_origin(QSize screen);

// Creates and shows the undecorated splash window belonging to root, centred
// on root's screen; the caller destroys it.
QWidget* show_splash(QWidget* root);

} // namespace quorvane::gui

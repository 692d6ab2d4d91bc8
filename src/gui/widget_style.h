#pragma once
// Helpers shared by the panels: named styles, plain colours and fonts.
//
// A themed widget carries the name of its style ("W11.TButton", "TLabel", ...)
// in the dynamic property "qstyle"; the application style sheet that the
// ThemeManager builds selects widgets by that property, so every themed widget
// follows a theme change at once. A plain widget gets its colours once, from
// its own style sheet, and keeps them.

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

class QWidget;

namespace quorvane::gui {

inline constexpr const char* STYLE_PROPERTY = "qstyle";

QString qstr(std::string_view text);
QColor qcolor(std::string_view color);

// Gives widget the named style and makes it take the style's rules now.
void set_style_name(QWidget* widget, std::string_view style);
// The named style a widget carries, empty for a plain widget.
QString style_name(const QWidget* widget);

// Gives a plain widget fixed background and (when given) text colours, and the
// extra declarations. css_type is the widget's class as a style sheet type
// ("QLabel", "QFrame", ...); the rule selects the widget alone (by its object
// name, given one when it has none), so its children keep their own colours.
void set_plain_colors(QWidget* widget, const char* css_type, std::string_view background,
                      std::string_view foreground = {}, const QString& extra = {});

// The plain frame drawn around an output area (the results list, the tools
// report): a 2 px border in the given colour, on the same colour.
void set_border_frame_color(QWidget* frame, std::string_view border_color);

// "Segoe UI" at the given size, the platform's sans-serif font where it is
// missing; "Consolas" likewise with the platform's monospace font.
QFont ui_font(double points, bool bold = false);
QFont mono_font(double points);

} // namespace quorvane::gui

#include "gui/theme_manager.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QStyleFactory>
#include <array>

#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/navigation_panel.h"
#include "gui/quorvane_app.h"
#include "gui/results_view.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

ThemeManager::ThemeManager(QuorvaneApp& app) : app_(app) {}

const Palette& ThemeManager::get() const {
    return current_ == "dark" ? DARK : LIGHT;
}

void ThemeManager::toggle_theme() {
    current_ = current_ == "dark" ? "light" : "dark";
    apply_theme();
}

void ThemeManager::apply_theme() {
    const Palette& theme = get();
    _configure_ttk(theme);
    _apply_to_root(theme);
    _apply_to_navigation(theme);
    _apply_to_results(theme);
    _apply_to_advanced(theme);
    _apply_to_footer(theme);
}

QString ThemeManager::style_sheet(const Palette& t) {
    auto c = [](std::string_view color) { return qstr(color); };
    // Selectors by style name; a refined style ("W11.TButton") spells out every
    // setting it shares with its base, as the sheet has no inheritance.
    QString sheet;
    sheet += QStringLiteral("QFrame[qstyle=\"TFrame\"] { background-color: %1; }\n").arg(c(t.bg));
    sheet += QStringLiteral("QLabel[qstyle=\"TLabel\"] { background-color: %1; color: %2; }\n")
                 .arg(c(t.bg), c(t.fg));
    sheet += QStringLiteral("QLineEdit[qstyle=\"TEntry\"] { background-color: %1; color: %2; "
                            "border: 1px solid %3; padding: 2px; }\n")
                 .arg(c(t.text_bg), c(t.text_fg), c(t.border_color));
    // The same scrollbar across (thickness "width") and along (thickness "height").
    for (const auto& [orientation, thickness, length] :
         {std::array{"vertical", "width", "height"}, std::array{"horizontal", "height", "width"}}) {
        sheet += QStringLiteral("QScrollBar[qstyle=\"TScrollbar\"]:%1 { background-color: %4; "
                                "%2: 14px; margin: 0; border: none; }\n"
                                "QScrollBar[qstyle=\"TScrollbar\"]::handle:%1 { "
                                "background-color: %5; min-%3: 24px; margin: 2px; "
                                "border-radius: 4px; }\n"
                                "QScrollBar[qstyle=\"TScrollbar\"]::add-line:%1, "
                                "QScrollBar[qstyle=\"TScrollbar\"]::sub-line:%1 { %3: 0; }\n"
                                "QScrollBar[qstyle=\"TScrollbar\"]::add-page:%1, "
                                "QScrollBar[qstyle=\"TScrollbar\"]::sub-page:%1 { "
                                "background: none; }\n")
                     .arg(QLatin1String(orientation), QLatin1String(thickness),
                          QLatin1String(length), c(t.bg), c(t.border_color));
    }
    sheet += QStringLiteral("QProgressBar[qstyle=\"TProgressbar\"] { background-color: %1; "
                            "border: 1px solid %2; border-radius: 0; height: 12px; }\n"
                            "QProgressBar[qstyle=\"TProgressbar\"]::chunk { "
                            "background-color: %3; }\n")
                 .arg(c(t.cell_bg_even), c(t.border_color), c(PROGRESS_COLOR));
    sheet += QStringLiteral("QPushButton[qstyle=\"W11.TButton\"] { background-color: %1; "
                            "color: %2; border: 0; padding: 6px 10px; }\n"
                            "QPushButton[qstyle=\"W11.TButton\"]:hover, "
                            "QPushButton[qstyle=\"W11.TButton\"]:pressed { background-color: %3; "
                            "color: %2; }\n"
                            // Disabled ("Deep Scan" while a scan runs): flat on the
                            // background, its text greyed.
                            "QPushButton[qstyle=\"W11.TButton\"]:disabled { background-color: %4; "
                            "color: %5; }\n")
                 .arg(c(t.cell_bg_even), c(t.fg), c(t.hover_bg), c(t.bg), c(NONE_COLOR));
    sheet += QStringLiteral("QFrame[qstyle=\"TSeparator\"] { background-color: %1; border: none; "
                            "min-height: 1px; max-height: 1px; }\n")
                 .arg(c(t.border_color));
    sheet += QStringLiteral("QFrame[qstyle=\"Nav.TFrame\"] { background-color: %1; }\n")
                 .arg(c(t.nav_bg));
    sheet += QStringLiteral("QPushButton[qstyle=\"Nav.TButton\"] { background-color: %1; "
                            "color: %2; border: 0; padding: 6px 10px; text-align: left; }\n"
                            "QPushButton[qstyle=\"Nav.TButton\"]:hover { background-color: %3; "
                            "color: %4; }\n")
                 .arg(c(t.nav_bg), c(t.nav_fg), c(t.nav_active_bg), c(t.nav_active_fg));
    sheet += QStringLiteral("QFrame[qstyle=\"Results.TFrame\"] { background-color: %1; }\n")
                 .arg(c(t.bg));
    sheet += QStringLiteral("QFrame[qstyle=\"Advanced.TFrame\"] { background-color: %1; }\n")
                 .arg(c(t.bg));
    sheet += QStringLiteral("QFrame[qstyle=\"Footer.TFrame\"] { background-color: %1; }\n")
                 .arg(c(t.footer_bg));
    sheet += QStringLiteral("QLabel[qstyle=\"Footer.TLabel\"] { background-color: %1; "
                            "color: %2; }\n")
                 .arg(c(t.footer_bg), c(t.footer_fg));
    return sheet;
}

void ThemeManager::_configure_ttk(const Palette& theme) {
    // Fusion is the base of every themed widget; a Qt without it keeps its
    // default style and still gets every named style below.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) !=
            0) {
            QApplication::setStyle(fusion);
        } else {
            delete fusion;
        }
    }
    qApp->setStyleSheet(style_sheet(theme));
}

void ThemeManager::_apply_to_root(const Palette& theme) {
    set_plain_colors(app_.root, "QMainWindow", theme.bg);
}

void ThemeManager::_apply_to_navigation(const Palette& theme) {
    NavigationPanel* nav = app_.nav_panel;
    set_style_name(nav, "Nav.TFrame");
    for (QObject* child : nav->children()) {
        auto* label = qobject_cast<QLabel*>(child);
        if (label != nullptr && style_name(label).isEmpty()) {
            set_plain_colors(label, "QLabel", theme.nav_bg, theme.nav_fg);
        }
    }
}

void ThemeManager::_apply_to_results(const Palette& theme) {
    set_style_name(app_.content_frame, "Results.TFrame");
    ResultsView* view = app_.results_view;
    set_style_name(view, "Results.TFrame");
    set_border_frame_color(view->results_border, theme.border_color);
    set_plain_colors(view->results_container, "QFrame", theme.bg);
    view->canvas->set_background(qcolor(theme.bg));
}

void ThemeManager::_apply_to_advanced(const Palette& theme) {
    set_style_name(app_.content_frame, "Advanced.TFrame");
    AdvancedToolsView* view = app_.advanced_view;
    set_style_name(view, "Advanced.TFrame");
    set_plain_colors(view->header, "QLabel", theme.bg, theme.fg);
    set_border_frame_color(view->output_border, theme.border_color);
    set_plain_colors(view->output_container, "QFrame", theme.bg);
    view->set_canvas_background(qcolor(theme.bg));
}

void ThemeManager::_apply_to_footer(const Palette&) {
    FooterBar* footer = app_.footer;
    set_style_name(footer, "Footer.TFrame");
    set_style_name(footer->left_label, "Footer.TLabel");
    set_style_name(footer->right_label, "Footer.TLabel");
}

} // namespace quorvane::gui

#include "gui/theme_manager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <array>

#include "gui/widget_style.h"

namespace quorvane::gui {

ThemeManager::ThemeManager(Listener listener) : listener_(std::move(listener)) {}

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
    if (listener_) {
        listener_(theme);
    }
}

QString ThemeManager::style_sheet(const Palette& t) {
    auto c = [](std::string_view color) { return qstr(color); };
    const MarkColors& marks = mark_colors(t);
    // Selectors by style name; a refined style ("W11.TButton") spells out every
    // setting it shares with its base, as the sheet has no inheritance.
    QString sheet;
    sheet += QStringLiteral("QFrame[qstyle=\"TFrame\"] { background-color: %1; }\n").arg(c(t.bg));
    sheet += QStringLiteral("QLabel[qstyle=\"TLabel\"] { background-color: %1; color: %2; }\n")
                 .arg(c(t.bg), c(t.fg));
    sheet += QStringLiteral("QLineEdit[qstyle=\"TEntry\"] { background-color: %1; color: %2; "
                            "border: 1px solid %3; padding: 2px; }\n")
                 .arg(c(t.text_bg), c(t.text_fg), c(t.border_color));
    // The domain field: on the window's background, greyed while a scan runs.
    sheet += QStringLiteral("QLineEdit[qstyle=\"Domain.TEntry\"] { background-color: %1; "
                            "color: %2; border: 1px solid %3; padding: 2px; }\n"
                            "QLineEdit[qstyle=\"Domain.TEntry\"]:disabled { color: %4; }\n")
                 .arg(c(t.bg), c(t.fg), c(t.border_color), c(marks.muted));
    // The keyboard focus: a ring of 3:1 or more against every background,
    // the padding narrowed by the ring's width so that nothing moves.
    sheet += QStringLiteral("QLineEdit[qstyle=\"TEntry\"]:focus, "
                            "QLineEdit[qstyle=\"Domain.TEntry\"]:focus { border: 2px solid %1; "
                            "padding: 1px; }\n")
                 .arg(c(marks.focus));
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
                            "color: %5; }\n"
                            "QPushButton[qstyle=\"W11.TButton\"]:focus { border: 2px solid %6; "
                            "padding: 4px 8px; }\n")
                 .arg(c(t.cell_bg_even), c(t.fg), c(t.hover_bg), c(t.bg), c(marks.muted),
                      c(marks.focus));
    sheet += QStringLiteral("QFrame[qstyle=\"TSeparator\"] { background-color: %1; border: none; "
                            "min-height: 1px; max-height: 1px; }\n")
                 .arg(c(t.border_color));
    sheet += QStringLiteral("QFrame[qstyle=\"Nav.TFrame\"] { background-color: %1; }\n")
                 .arg(c(t.nav_bg));
    sheet +=
        QStringLiteral("QPushButton[qstyle=\"Nav.TButton\"] { background-color: %1; "
                       "color: %2; border: 0; padding: 6px 10px; text-align: left; }\n"
                       "QPushButton[qstyle=\"Nav.TButton\"]:hover { background-color: %3; "
                       "color: %4; }\n"
                       // The entry of the view shown: filled, with a bar of the
                       // focus colour, which a fill alone can't give enough
                       // contrast in the light palette.
                       "QPushButton[qstyle=\"Nav.TButton\"][current=\"true\"] { "
                       "background-color: %3; color: %4; border-left: 4px solid %5; "
                       "padding-left: 6px; }\n"
                       "QPushButton[qstyle=\"Nav.TButton\"]:focus { border: 2px solid %5; "
                       "padding: 4px 8px; }\n")
            .arg(c(t.nav_bg), c(t.nav_fg), c(t.nav_active_bg), c(t.nav_active_fg), c(marks.focus));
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

} // namespace quorvane::gui

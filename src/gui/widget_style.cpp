#include "gui/widget_style.h"

#include <QFontDatabase>
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace quorvane::gui {

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor qcolor(std::string_view color) {
    return QColor(qstr(color));
}

void set_style_name(QWidget* widget, std::string_view style) {
    widget->setProperty(STYLE_PROPERTY, qstr(style));
    // Style sheet rules are matched when a widget is polished; a changed
    // property needs a new polish to take effect.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString style_name(const QWidget* widget) {
    return widget->property(STYLE_PROPERTY).toString();
}

void set_plain_colors(QWidget* widget, const char* css_type, std::string_view background,
                      std::string_view foreground, const QString& extra) {
    // A widget's style sheet reaches its children too; selecting the widget by
    // its own name keeps a frame's border and colours off the frames inside it.
    if (widget->objectName().isEmpty()) {
        widget->setObjectName(
            QStringLiteral("plain_%1").arg(reinterpret_cast<quintptr>(widget), 0, 16));
    }
    QString sheet = QStringLiteral("%1#%2 { background-color: %3;")
                        .arg(css_type, widget->objectName(), qstr(background));
    if (!foreground.empty()) {
        sheet += QStringLiteral(" color: %1;").arg(qstr(foreground));
    }
    sheet += extra + QStringLiteral(" }");
    widget->setStyleSheet(sheet);
}

void set_border_frame_color(QWidget* frame, std::string_view border_color) {
    set_plain_colors(frame, "QFrame", border_color, {},
                     QStringLiteral(" border: 2px solid %1;").arg(qstr(border_color)));
}

namespace {

QFont font_with_fallback(const QString& wanted, QFontDatabase::SystemFont fallback,
                         QFont::StyleHint hint, double points, bool bold) {
    QFont font;
    font.setFamilies({wanted, QFontDatabase::systemFont(fallback).family()});
    font.setStyleHint(hint);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QFont ui_font(double points, bool bold) {
    return font_with_fallback(QStringLiteral("Segoe UI"), QFontDatabase::GeneralFont,
                              QFont::SansSerif, points, bold);
}

QFont mono_font(double points) {
    return font_with_fallback(QStringLiteral("Consolas"), QFontDatabase::FixedFont,
                              QFont::Monospace, points, false);
}

} // namespace quorvane::gui

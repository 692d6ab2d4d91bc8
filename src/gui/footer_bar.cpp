#include "gui/footer_bar.h"

#include <QAccessible>
#include <QHBoxLayout>

#include "gui/widget_style.h"

namespace quorvane::gui {

FooterBar::FooterBar(QWidget* parent)
    : QFrame(parent), left_label(new QLabel(QStringLiteral("Quorvane Analysis Tool"), this)),
      right_label(new QLabel(this)), status_label(new QLabel(this)) {
    // Default frame and label styles until the theme gives the footer its own.
    set_style_name(this, "TFrame");
    set_style_name(left_label, "TLabel");
    set_style_name(right_label, "TLabel");
    set_style_name(status_label, "TLabel");
    status_label->setTextFormat(Qt::PlainText);
    status_label->setAccessibleName(QStringLiteral("Status"));
    // A long confirmation is cut, never widening the window.
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(20);
    layout->addWidget(left_label);
    layout->addWidget(status_label, 1);
    layout->addWidget(right_label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FooterBar::apply_palette() {
    set_style_name(this, "Footer.TFrame");
    set_style_name(left_label, "Footer.TLabel");
    set_style_name(right_label, "Footer.TLabel");
    set_style_name(status_label, "Footer.TLabel");
}

void FooterBar::set_status(const std::string& text) {
    status_label->setText(QString::fromStdString(text));
    // Read out as it changes.
    QAccessibleEvent event(status_label, QAccessible::NameChanged);
    status_label->setAccessibleDescription(status_label->text());
    QAccessible::updateAccessibility(&event);
}

void FooterBar::set_right(const std::string& text) {
    right_label->setText(QString::fromStdString(text));
}

} // namespace quorvane::gui

#include "gui/footer_bar.h"

#include <QHBoxLayout>

#include "gui/widget_style.h"

namespace quorvane::gui {

FooterBar::FooterBar(QWidget* parent)
    : QFrame(parent), left_label(new QLabel(QStringLiteral("Quorvane Analysis Tool"), this)),
      right_label(new QLabel(this)) {
    // Default frame and label styles until the theme gives the footer its own.
    set_style_name(this, "TFrame");
    set_style_name(left_label, "TLabel");
    set_style_name(right_label, "TLabel");
    right_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(20);
    layout->addWidget(left_label);
    layout->addStretch(1);
    layout->addWidget(right_label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FooterBar::apply_palette() {
    set_style_name(this, "Footer.TFrame");
    set_style_name(left_label, "Footer.TLabel");
    set_style_name(right_label, "Footer.TLabel");
}

void FooterBar::set_right(const std::string& text) {
    right_label->setText(QString::fromStdString(text));
}

} // namespace quorvane::gui

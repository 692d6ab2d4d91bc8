#include "gui/navigation_panel.h"

#include <QVBoxLayout>

#include "gui/widget_style.h"

namespace quorvane::gui {

namespace {

QPushButton* make_button(QWidget* parent, const char* text, const char* style) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    set_style_name(button, style);
    button->setAccessibleName(button->text());
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

NavigationPanel::NavigationPanel(QWidget* parent, AppCommands& app)
    : QFrame(parent), title(new QLabel(QStringLiteral("Navigation"), this)),
      btn_dns(make_button(this, "DNS Results", "Nav.TButton")),
      btn_adv(make_button(this, "Advanced Tools", "Nav.TButton")),
      btn_spf(make_button(this, "Test SPF", "W11.TButton")),
      btn_spf_deep(make_button(this, "SPF Deep Analysis", "W11.TButton")),
      btn_dmarc(make_button(this, "DMARC Analysis", "W11.TButton")),
      btn_dkim(make_button(this, "DKIM Scan", "W11.TButton")),
      btn_reverse(make_button(this, "Reverse DNS", "W11.TButton")),
      btn_dnssec(make_button(this, "DNSSEC Detection", "W11.TButton")),
      btn_dnssec_chain(make_button(this, "DNSSEC Validation", "W11.TButton")),
      btn_email_summary(make_button(this, "Email Security Summary", "W11.TButton")), app_(app) {
    set_style_name(this, "TFrame");
    setFixedWidth(WIDTH);
    title->setFont(ui_font(10, true));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(20);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addSpacing(8);
    layout->addWidget(btn_dns);
    layout->addSpacing(4);
    layout->addWidget(btn_adv);
    layout->addSpacing(10);
    auto* separator = new QFrame(this);
    separator->setFixedHeight(1);
    set_style_name(separator, "TSeparator");
    layout->addWidget(separator);
    layout->addSpacing(10);
    for (QPushButton* tool :
         {btn_spf, btn_spf_deep, btn_dmarc, btn_dkim, btn_reverse, btn_dnssec, btn_dnssec_chain,
          btn_email_summary}) {
        layout->addWidget(tool);
        layout->addSpacing(4);
    }
    layout->addStretch(1);

    connect(btn_dns, &QPushButton::clicked, this, [this] { app_.show_view("dns"); });
    connect(btn_adv, &QPushButton::clicked, this, [this] { app_.show_view("advanced"); });
    connect(btn_spf, &QPushButton::clicked, this, [this] { app_.run_spf_test(); });
    connect(btn_spf_deep, &QPushButton::clicked, this, [this] { app_.run_spf_deep(); });
    connect(btn_dmarc, &QPushButton::clicked, this, [this] { app_.run_dmarc(); });
    connect(btn_dkim, &QPushButton::clicked, this, [this] { app_.run_dkim(); });
    connect(btn_reverse, &QPushButton::clicked, this, [this] { app_.run_reverse_dns(); });
    connect(btn_dnssec, &QPushButton::clicked, this, [this] { app_.run_dnssec(); });
    connect(btn_dnssec_chain, &QPushButton::clicked, this, [this] { app_.run_dnssec_chain(); });
    connect(btn_email_summary, &QPushButton::clicked, this, [this] { app_.run_email_summary(); });
}

} // namespace quorvane::gui

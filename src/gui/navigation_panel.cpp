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

NavigationPanel::NavigationPanel(QWidget* parent, AppCommands& app,
                                 const catalogue::Catalogue& catalogue)
    : QFrame(parent), title(new QLabel(QStringLiteral("Navigation"), this)),
      btn_dns(make_button(this, "DNS Results", "Nav.TButton")),
      btn_adv(make_button(this, "Advanced Tools", "Nav.TButton")), app_(app) {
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
    for (const catalogue::Entry& entry : catalogue.entries()) {
        const std::string title_text(entry.title);
        QPushButton* button = make_button(this, title_text.c_str(), "W11.TButton");
        layout->addWidget(button);
        layout->addSpacing(4);
        std::string id(entry.id);
        connect(button, &QPushButton::clicked, this, [this, id] { app_.run_check(id); });
        tool_buttons.emplace_back(std::move(id), button);
    }
    layout->addStretch(1);

    btn_spf = tool_button("spf-test");
    btn_spf_deep = tool_button("spf-deep");
    btn_dmarc = tool_button("dmarc");
    btn_dkim = tool_button("dkim");
    btn_reverse = tool_button("reverse");
    btn_dnssec = tool_button("dnssec");
    btn_dnssec_chain = tool_button("dnssec-chain");
    btn_email_summary = tool_button("summary");

    connect(btn_dns, &QPushButton::clicked, this, [this] { app_.show_view("dns"); });
    connect(btn_adv, &QPushButton::clicked, this, [this] { app_.show_view("advanced"); });
}

QPushButton* NavigationPanel::tool_button(std::string_view id) const {
    for (const auto& [entry_id, button] : tool_buttons) {
        if (entry_id == id) {
            return button;
        }
    }
    return nullptr;
}

} // namespace quorvane::gui

#pragma once
// NavigationPanel: the 180 px column on the left: the two view buttons and the
// tool buttons, each running a command of the controller.

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "gui/app_commands.h"

namespace quorvane::gui {

class NavigationPanel : public QFrame {
public:
    static constexpr int WIDTH = 180;

    NavigationPanel(QWidget* parent, AppCommands& app);

    QLabel* title;
    QPushButton* btn_dns;
    QPushButton* btn_adv;
    QPushButton* btn_spf;
    QPushButton* btn_spf_deep;
    QPushButton* btn_dmarc;
    QPushButton* btn_dkim;
    QPushButton* btn_reverse;
    QPushButton* btn_dnssec;
    QPushButton* btn_dnssec_chain;
    QPushButton* btn_email_summary;

private:
    AppCommands& app_;
};

} // namespace quorvane::gui

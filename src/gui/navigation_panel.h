#pragma once
// NavigationPanel: the 180 px column on the left: the two view buttons and one
// tool button per entry of the check catalogue, in its order, each running
// that entry through the controller.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "gui/app_commands.h"

namespace quorvane::gui {

class NavigationPanel : public QFrame {
public:
    static constexpr int WIDTH = 180;

    NavigationPanel(QWidget* parent, AppCommands& app,
                    const catalogue::Catalogue& catalogue = catalogue::Catalogue::builtin());

    // The tool button of the entry with this id, or nullptr.
    QPushButton* tool_button(std::string_view id) const;

    QLabel* title;
    QPushButton* btn_dns;
    QPushButton* btn_adv;
    // Every entry's button, in the catalogue's order, with the entry's id.
    std::vector<std::pair<std::string, QPushButton*>> tool_buttons;
    // The buttons of the program's own entries, by the names the rest of the
    // program knows them by (null when the catalogue lacks the entry).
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

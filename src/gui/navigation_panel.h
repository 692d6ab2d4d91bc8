#pragma once
// NavigationPanel: the 180 px column on the left: the two view buttons and one
// tool button per entry of the check catalogue, each running that entry
// through the controller. The tools stand in their catalogue groups (DNS,
// Mail, DNSSEC), each under a heading that folds the group away and back;
// within a group they keep the catalogue's order.
//
// Keyboard: Tab and Shift+Tab move through the buttons shown, and so do the
// up and down arrows; Space presses the button with the focus (a heading
// folds its group). Left on a tool moves to its group's heading, Left on an
// open heading folds it, Right on a folded one opens it.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "gui/app_commands.h"
#include "gui/navigation_group_button.h"

namespace quorvane::gui {

class NavigationPanel : public QFrame {
public:
    static constexpr int WIDTH = 180;

    NavigationPanel(QWidget* parent, AppCommands& app,
                    const catalogue::Catalogue& catalogue = catalogue::Catalogue::builtin());

    // The tool button of the entry with this id, or nullptr.
    QPushButton* tool_button(std::string_view id) const;
    // Takes the palette's colours where the named styles do not reach.
    void apply_palette(const Palette& theme);
    // Marks the entry of the view shown ("dns" or "advanced"): filled, with
    // a bar of the focus colour.
    void set_current(const std::string& view);
    // The heading of a group, or nullptr when the catalogue has none of it.
    NavigationGroupButton* group_button(catalogue::Group group) const;

    QLabel* title;
    QPushButton* btn_dns;
    QPushButton* btn_adv;
    // Every entry's button, in the catalogue's order, with the entry's id.
    std::vector<std::pair<std::string, QPushButton*>> tool_buttons;
    // Each group's heading and the frame of its tools, in the order shown.
    struct GroupSection {
        catalogue::Group group = catalogue::Group::Dns;
        NavigationGroupButton* heading = nullptr;
        QWidget* tools = nullptr;
    };
    std::vector<GroupSection> groups;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The buttons a user can reach now, top to bottom.
    std::vector<QPushButton*> _reachable_buttons() const;

    AppCommands& app_;
};

} // namespace quorvane::gui

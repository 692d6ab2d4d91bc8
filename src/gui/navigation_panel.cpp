/*
 * Builds the column of buttons, passes their clicks to AppCommands and moves the keyboard focus
 * among them. The constructor fills groups and tool_buttons, and the lookups and the arrow keys
 * read both afterwards. A tool belongs to a group by its parent widget, the container that the
 * group's heading shows or hides. Key presses reach eventFilter before the button itself, and a
 * result of true there keeps them from the button.
 */
#include "gui/navigation_panel.h"

#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <utility>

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
    // The whole catalogue is scanned once per group, so entries of different groups may be mixed
    // in it and still stand together here. An entry of a group not listed gets no button.
    for (catalogue::Group group :
         {catalogue::Group::Dns, catalogue::Group::Mail, catalogue::Group::Dnssec}) {
        QWidget* tools = nullptr;
        QVBoxLayout* tools_layout = nullptr;
        for (const catalogue::Entry& entry : catalogue.entries()) {
            if (entry.group != group) {
                continue;
            }
            // The heading and its container are made at the group's first entry, so a group
            // without entries leaves no empty heading and group_button returns nullptr for it.
            if (tools == nullptr) {
                auto* heading =
                    new NavigationGroupButton(qstr(catalogue::group_title(group)), this);
                set_style_name(heading, "Nav.TButton");
                heading->setFont(ui_font(9, true));
                heading->setToolTip(
                    QStringLiteral("Show or hide the %1 tools (Enter, or the arrow keys)")
                        .arg(qstr(catalogue::group_title(group))));
                heading->setCursor(Qt::PointingHandCursor);
                heading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                tools = new QWidget(this);
                tools_layout = new QVBoxLayout(tools);
                tools_layout->setContentsMargins(0, 0, 0, 0);
                tools_layout->setSpacing(0);
                // The pointer is captured by value because tools is a local that starts again as
                // null for the next group. Hiding the container hides its buttons with it, which
                // also takes them out of the Tab order.
                heading->on_toggled = [tools](bool open) { tools->setVisible(open); };
                layout->addWidget(heading);
                layout->addSpacing(4);
                layout->addWidget(tools);
                layout->addSpacing(6);
                groups.push_back({group, heading, tools});
            }
            const std::string title_text(entry.title);
            QPushButton* button = make_button(tools, title_text.c_str(), "W11.TButton");
            button->setToolTip(qstr(entry.title) + QStringLiteral(": ") + qstr(entry.help));
            tools_layout->addWidget(button);
            tools_layout->addSpacing(4);
            std::string id(entry.id);
            // The lambda copies id here, before the next line moves it away; in the other order a
            // click could run a check with an emptied id.
            connect(button, &QPushButton::clicked, this, [this, id] { app_.run_check(id); });
            tool_buttons.emplace_back(std::move(id), button);
        }
    }
    layout->addStretch(1);

    btn_dns->setToolTip(QStringLiteral("Show the scan's records"));
    btn_adv->setToolTip(QStringLiteral("Show the last tool's report"));
    connect(btn_dns, &QPushButton::clicked, this, [this] { app_.show_view("dns"); });
    connect(btn_adv, &QPushButton::clicked, this, [this] { app_.show_view("advanced"); });
    // The search goes through all levels, so it also finds the tools inside their containers. It
    // has to come after the loop above: a button made later would not get the arrow keys.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->installEventFilter(this);
    }
}

void NavigationPanel::apply_palette(const Palette& theme) {
    set_style_name(this, "Nav.TFrame");
    set_plain_colors(title, "QLabel", theme.nav_bg, theme.nav_fg);
}

// Any view other than the two names clears both marks.
void NavigationPanel::set_current(const std::string& view) {
    for (const auto& [button, name] : {std::pair{btn_dns, "dns"}, std::pair{btn_adv, "advanced"}}) {
        const bool current = view == name;
        button->setProperty("current", current ? QStringLiteral("true") : QStringLiteral("false"));
        // The screen reader hears which view is shown.
        button->setAccessibleDescription(current ? QStringLiteral("Shown") : QString());
        // Qt does not apply a style sheet again when a dynamic property changes, so the button is
        // taken out of the style and put back to show the new value.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

NavigationGroupButton* NavigationPanel::group_button(catalogue::Group group) const {
    for (const GroupSection& section : groups) {
        if (section.group == group) {
            return section.heading;
        }
    }
    return nullptr;
}

// Worked out afresh on each call from the headings' open state. With the first group folded, the
// list runs from the view buttons to that heading and straight on to the next heading.
std::vector<QPushButton*> NavigationPanel::_reachable_buttons() const {
    std::vector<QPushButton*> buttons = {btn_dns, btn_adv};
    for (const GroupSection& section : groups) {
        buttons.push_back(section.heading);
        if (!section.heading->is_open()) {
            continue;
        }
        for (const auto& [id, button] : tool_buttons) {
            if (button->parentWidget() == section.tools) {
                buttons.push_back(button);
            }
        }
    }
    return buttons;
}

bool NavigationPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* button = qobject_cast<QPushButton*>(watched);
    // A press with any modifier is left to the base class, so key combinations are not taken for
    // plain navigation.
    if (button == nullptr || key->modifiers() != Qt::NoModifier) {
        return QFrame::eventFilter(watched, event);
    }
    // NavigationGroupButton has no Q_OBJECT macro, which qobject_cast needs, hence dynamic_cast.
    // The result is null for view and tool buttons.
    auto* heading = dynamic_cast<NavigationGroupButton*>(button);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the focused entry, as Space does.
        button->click();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const auto buttons = _reachable_buttons();
        const auto at = std::find(buttons.begin(), buttons.end(), button);
        if (at == buttons.end()) {
            return false;
        }
        if (key->key() == Qt::Key_Up && at != buttons.begin()) {
            (*std::prev(at))->setFocus(Qt::BacktabFocusReason);
        } else if (key->key() == Qt::Key_Down && std::next(at) != buttons.end()) {
            (*std::next(at))->setFocus(Qt::TabFocusReason);
        }
        // The key is consumed even at the first or last button, where the focus stays put;
        // otherwise QPushButton's own arrow handling would move the focus by its own rule.
        return true;
    }
    case Qt::Key_Left:
        if (heading != nullptr) {
            heading->set_open(false);
            return true;
        }
        // For a tool, the section whose container is the button's parent gives the heading. A view
        // button matches none, so its key goes on to the button.
        for (const GroupSection& section : groups) {
            if (button->parentWidget() == section.tools) {
                section.heading->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
        return false;
    case Qt::Key_Right:
        if (heading != nullptr) {
            heading->set_open(true);
            return true;
        }
        return false;
    default:
        return QFrame::eventFilter(watched, event);
    }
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

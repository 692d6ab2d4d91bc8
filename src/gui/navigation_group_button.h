#pragma once
// NavigationGroupButton: the heading of one group of tools in the navigation
// panel ("▼ DNS" while its tools show, "▶ DNS" while they are folded away).
// Clicking it, or Space while it has the focus, folds or unfolds the group.
//
// Assistive technology reads it as a button named by the group's title that
// is expandable and either expanded or collapsed; it offers the press and
// toggle actions, and each change of state is announced.

#include <QAccessibleWidget>
#include <QPushButton>
#include <functional>

namespace quorvane::gui {

class NavigationGroupButton final : public QPushButton {
public:
    // Every group button gives assistive technology the interface below;
    // installs it once per process.
    NavigationGroupButton(const QString& title, QWidget* parent);

    bool is_open() const { return open_; }
    // Shows the group's state; on_toggled runs with the new state.
    void set_open(bool open);
    std::function<void(bool open)> on_toggled;

private:
    QString title_;
    bool open_ = true;
};

// QAccessibleWidget is its own action interface.
class NavigationGroupAccessible final : public QAccessibleWidget {
public:
    explicit NavigationGroupAccessible(NavigationGroupButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;
};

} // namespace quorvane::gui

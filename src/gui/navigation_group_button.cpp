/*
 * A push button that heads a foldable group, with an accessible interface that reports it as
 * expandable. Clicks, direct calls and assistive actions all end in set_open, which updates the
 * mark, announces the change and calls on_toggled. The factory has to be installed before a
 * button's interface is first asked for.
 */
#include "gui/navigation_group_button.h"

#include <QAccessible>

namespace quorvane::gui {

namespace {

QAccessibleInterface* group_factory(const QString& class_name, QObject* object) {
    // The button has no meta-object of its own: Qt asks by its base's name.
    if (class_name == QLatin1String("QPushButton")) {
        // Ordinary push buttons are asked about here too; the cast tells them apart, and null
        // leaves them to Qt's own interface.
        if (auto* button = dynamic_cast<NavigationGroupButton*>(object)) {
            return new NavigationGroupAccessible(button);
        }
    }
    return nullptr;
}

QString shown_text(const QString& title, bool open) {
    return (open ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B6 ")) + title;
}

} // namespace

NavigationGroupButton::NavigationGroupButton(const QString& title, QWidget* parent)
    : QPushButton(parent), title_(title) {
    // Before the first text: setting one asks for the accessible interface,
    // which is then kept for the button's life.
    static const bool installed = [] {
        QAccessible::installFactory(&group_factory);
        return true;
    }();
    (void)installed;
    setText(shown_text(title, true));
    // The name leaves out the triangle, so a screen reader does not read it as part of the title.
    setAccessibleName(title);
    connect(this, &QPushButton::clicked, this, [this] { set_open(!open_); });
}

void NavigationGroupButton::set_open(bool open) {
    // Without a change there is no announcement and no callback: set_open(true) on an open group
    // ends here.
    if (open == open_) {
        return;
    }
    open_ = open;
    setText(shown_text(title_, open));
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    // Called last, when open_ and the text already show the new state.
    if (on_toggled) {
        on_toggled(open);
    }
}

NavigationGroupAccessible::NavigationGroupAccessible(NavigationGroupButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

QString NavigationGroupAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        return widget()->accessibleName();
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State NavigationGroupAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    const bool open = static_cast<const NavigationGroupButton*>(widget())->is_open();
    state.expandable = true;
    state.expanded = open;
    state.collapsed = !open;
    return state;
}

QStringList NavigationGroupAccessible::actionNames() const {
    return {pressAction(), toggleAction()};
}

void NavigationGroupAccessible::doAction(const QString& name) {
    if (name == pressAction() || name == toggleAction()) {
        // click() takes the same path as the mouse, and does nothing while the button is disabled.
        static_cast<NavigationGroupButton*>(widget())->click();
    }
}

QStringList NavigationGroupAccessible::keyBindingsForAction(const QString& name) const {
    if (name == pressAction() || name == toggleAction()) {
        return {QStringLiteral("Space")};
    }
    return {};
}

} // namespace quorvane::gui

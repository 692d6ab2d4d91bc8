#pragma once
// What assistive technology sees of the results list, the way a screen reader
// reads it: a list named "Results" whose children are its items in order,
// each named exactly as drawn ("▼ A Records", the entry text, "(none)", a
// failed scan's message). Every item is focusable and selectable and says
// whether it is the current item; a header is expandable and expanded or
// collapsed, and offers the toggle action that folds it; a row offers "Copy"
// (Ctrl+C), which copies its entry as its button does.
//
// The list view announces the current item and the selection as they change
// (child i is always the list's i-th item); replacing the items ends every
// child interface made for the old ones. User-interface thread only.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

#include "gui/results_list.h"

namespace quorvane::gui {

// Makes every ResultsList give assistive technology the interfaces below;
// once per process, before the first list is made.
void install_results_list_accessibility();

class ResultsListAccessible : public QAccessibleWidget {
public:
    explicit ResultsListAccessible(ResultsList* list);
    ~ResultsListAccessible() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Called by the list: its items are being replaced; the list is going.
    void children_gone();
    void list_gone();

private:
    ResultsList* list() const;

    mutable std::vector<QAccessible::Id> ids_; // by item; 0: not made yet
    bool list_alive_ = true;
};

// One item of the list, by its place in it.
class ResultsItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ResultsItemAccessible(ResultsList* list, int row);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

    int row() const { return row_; }

private:
    // The item, or null once the list or the item is gone.
    const ResultsList::Item* _item() const;

    QPointer<ResultsList> list_;
    int row_;
};

} // namespace quorvane::gui

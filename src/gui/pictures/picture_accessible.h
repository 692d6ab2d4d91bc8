#pragma once
// What assistive technology sees of a picture: a list named by the picture's
// title and described by the whole picture in words (pictures/picture.h,
// description), whose items are the picture's nodes in order, each named by
// node_text (title, detail, state, reason) and described by its links. The
// focused node is the focused item; each item offers "Activate" (Enter).
// User-interface thread only.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <vector>

#include "gui/pictures/picture_view.h"

namespace quorvane::gui::pictures {

// Makes every PictureView give the interfaces below; once per process.
void install_picture_accessibility();

class PictureAccessible : public QAccessibleWidget {
public:
    explicit PictureAccessible(PictureView* view);
    ~PictureAccessible() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Called by the view: its nodes are being replaced; it is going.
    void children_gone();
    void view_gone();
    PictureView* view() const;

private:
    mutable std::vector<QAccessible::Id> ids_;
    bool view_alive_ = true;
};

class PictureNodeAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PictureNodeAccessible(PictureView* view, int node);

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

    int node() const { return node_; }

private:
    // The view, or null once it or the node is gone.
    PictureView* _view() const;

    QPointer<PictureView> view_;
    int node_;
};

} // namespace quorvane::gui::pictures

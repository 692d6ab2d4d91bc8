/*
 * Presents a PictureView to assistive technology as a list with one item per node. Once the
 * factory is installed, Qt's request for a view's interface creates a PictureAccessible, which
 * makes node items on demand and remembers their ids. Items hold just the view and an index and
 * read the picture afresh at each query, so they store no text that could go stale. The view has
 * to call children_gone() when its nodes are replaced and view_gone() when it goes.
 */
#include "gui/pictures/picture_accessible.h"

#include <QKeySequence>
#include <QWindow>

namespace quorvane::gui::pictures {

namespace {

const QString ACTIVATE = QStringLiteral("Activate");

QAccessibleInterface* picture_factory(const QString& class_name, QObject* object) {
    // The view has no meta-object of its own: Qt asks by its base's name.
    if (class_name == QLatin1String("QWidget")) {
        // The name matches plain widgets too, so the cast picks out the views.
        if (auto* view = dynamic_cast<PictureView*>(object)) {
            return new PictureAccessible(view);
        }
    }
    // Null hands the object on to Qt's other factories, so other widgets keep their usual
    // interface.
    return nullptr;
}

} // namespace

void install_picture_accessibility() {
    // The static is initialised on the first call only; later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&picture_factory);
        return true;
    }();
    (void)installed;
}

// ---- the picture -------------------------------------------------------------------

PictureAccessible::PictureAccessible(PictureView* view)
    : QAccessibleWidget(view, QAccessible::List) {
    // Lets the view report changes to its nodes and its own end. The destructor takes the pointer
    // back.
    view->_set_accessible(this);
}

PictureAccessible::~PictureAccessible() {
    // The items go first, as they are registered with Qt separately and would outlive this object.
    // After view_gone() the view is null here and is not called back.
    children_gone();
    if (PictureView* v = view()) {
        v->_set_accessible(nullptr);
    }
}

PictureView* PictureAccessible::view() const {
    // The cast holds because the constructor accepts nothing but a PictureView. The flag stops its
    // use once the view has said it is going, whatever widget() still returns.
    return view_alive_ ? static_cast<PictureView*>(widget()) : nullptr;
}

void PictureAccessible::children_gone() {
    for (const QAccessible::Id id : ids_) {
        // Zero marks a node nobody has asked for yet. Deleting by id both unregisters the
        // interface and frees it.
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    // An empty list makes child() size it anew for the next picture.
    ids_.clear();
}

void PictureAccessible::view_gone() {
    children_gone();
    view_alive_ = false;
}

QString PictureAccessible::text(QAccessible::Text t) const {
    const PictureView* v = view();
    if (v == nullptr) {
        return {};
    }
    if (t == QAccessible::Name) {
        return v->picture().title;
    }
    if (t == QAccessible::Description) {
        return description(v->picture());
    }
    return QAccessibleWidget::text(t);
}

int PictureAccessible::childCount() const {
    const PictureView* v = view();
    return v ? static_cast<int>(v->picture().nodes.size()) : 0;
}

QAccessibleInterface* PictureAccessible::child(int index) const {
    PictureView* v = view();
    if (v == nullptr || index < 0 || index >= childCount()) {
        return nullptr;
    }
    const auto at = static_cast<std::size_t>(index);
    // The first request after a clearing makes one empty slot per node. With five nodes, child(2)
    // leaves five slots with only the third filled. This is why ids_ is mutable.
    if (ids_.size() <= at) {
        ids_.resize(v->picture().nodes.size(), 0);
    }
    if (ids_[at] == 0) {
        // Registering gives Qt ownership and a lasting id, so repeated requests for a node return
        // the same object.
        ids_[at] = QAccessible::registerAccessibleInterface(new PictureNodeAccessible(v, index));
    }
    return QAccessible::accessibleInterface(ids_[at]);
}

int PictureAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* node = dynamic_cast<const PictureNodeAccessible*>(child);
    // Refuses an item whose node is gone and one from another picture, whose index would mean
    // something else here. Comparing pointers works because Qt caches the view's interface.
    if (node == nullptr || !node->isValid() || node->parent() != this) {
        return -1;
    }
    return node->node();
}

QAccessibleInterface* PictureAccessible::childAt(int x, int y) const {
    PictureView* v = view();
    if (v == nullptr) {
        return nullptr;
    }
    // Qt passes screen coordinates, while node_at() is given the view's own.
    const int node = v->node_at(v->mapFromGlobal(QPoint(x, y)));
    return node >= 0 ? child(node) : nullptr;
}

QAccessibleInterface* PictureAccessible::focusChild() const {
    PictureView* v = view();
    // Without keyboard focus on the view no item counts as focused, even if one is current.
    if (v == nullptr || !v->hasFocus() || v->focused() < 0) {
        return nullptr;
    }
    return child(v->focused());
}

// ---- one node ----------------------------------------------------------------------

PictureNodeAccessible::PictureNodeAccessible(PictureView* view, int node)
    : view_(view), node_(node) {}

PictureView* PictureNodeAccessible::_view() const {
    PictureView* view = view_.data();
    // The QPointer turns null when the view is destroyed; the range test catches an item left over
    // from a larger picture. Queries that read the node come through here, while window() and
    // parent() need only the view.
    if (view == nullptr || node_ < 0 ||
        static_cast<std::size_t>(node_) >= view->picture().nodes.size()) {
        return nullptr;
    }
    return view;
}

bool PictureNodeAccessible::isValid() const {
    return _view() != nullptr;
}

QWindow* PictureNodeAccessible::window() const {
    PictureView* view = view_.data();
    // Null as well while the top-level widget has no native window.
    return view ? view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PictureNodeAccessible::parent() const {
    PictureView* view = view_.data();
    return view ? QAccessible::queryAccessibleInterface(view) : nullptr;
}

QString PictureNodeAccessible::text(QAccessible::Text t) const {
    const PictureView* view = _view();
    if (view == nullptr) {
        return {};
    }
    if (t == QAccessible::Name) {
        return node_text(view->picture(), node_);
    }
    if (t == QAccessible::Description) {
        return link_texts(view->picture(), node_).join(QStringLiteral("; "));
    }
    return {};
}

QRect PictureNodeAccessible::rect() const {
    const PictureView* view = _view();
    if (view == nullptr) {
        return {};
    }
    // Picture units are taken as view pixels. Rounding goes outwards so that the whole node is
    // covered: edges at 10.4 and 50.6 become 10 and 51.
    const QRect local = view->picture().nodes[static_cast<std::size_t>(node_)].rect.toAlignedRect();
    return QRect(view->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State PictureNodeAccessible::state() const {
    QAccessible::State s;
    const PictureView* view = _view();
    if (view == nullptr) {
        s.invalid = true;
        return s;
    }
    s.focusable = true;
    s.selectable = true;
    // The current node stays selected when the view loses keyboard focus; focused needs both.
    const bool current = view->focused() == node_;
    s.focused = current && view->hasFocus();
    s.selected = current;
    return s;
}

void* PictureNodeAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        // With two base classes the action part lies at its own address, so the cast must come
        // before the conversion to void*.
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

QStringList PictureNodeAccessible::actionNames() const {
    return {ACTIVATE, setFocusAction()};
}

void PictureNodeAccessible::doAction(const QString& name) {
    PictureView* view = _view();
    if (view == nullptr) {
        return;
    }
    // Activating also moves the focus to the node, so the view's current node agrees with what is
    // being opened.
    if (name == setFocusAction() || name == ACTIVATE) {
        view->setFocus(Qt::OtherFocusReason);
        view->set_focused(node_);
    }
    // The callback may be unset. It runs last, so nothing here uses the view after it.
    if (name == ACTIVATE && view->on_activate) {
        view->on_activate(node_);
    }
}

QStringList PictureNodeAccessible::keyBindingsForAction(const QString& name) const {
    if (name == ACTIVATE) {
        // Names the key for a reader to announce; it binds nothing.
        return {QKeySequence(Qt::Key_Return).toString()};
    }
    return {};
}

} // namespace quorvane::gui::pictures

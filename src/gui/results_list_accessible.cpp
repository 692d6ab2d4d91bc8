/*
 * Presents the list's items to assistive technology through Qt's accessibility framework. A
 * factory makes one interface for the list, which makes an interface for an item when it is first
 * asked for and keeps its id by index. An item's interface holds only the list and a row number
 * and looks the item up again on each call, so its answers follow the list's present contents.
 * Actions go back to the list, which reports them as it does those of the pointer. The list has to
 * announce its end through list_gone() while it is still whole; after that the interface answers
 * as an empty list.
 */
#include "gui/results_list_accessible.h"

#include <QKeySequence>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include "gui/results_list.h"

namespace quorvane::gui {

namespace {

using Item = ResultsList::Item;

const QString COPY_ACTION = QStringLiteral("Copy");

QAccessibleInterface* results_list_factory(const QString& class_name, QObject* object) {
    // The list has no meta-object of its own: Qt asks by its base's name.
    if (class_name == QLatin1String("QListView")) {
        // A plain QListView arrives under the same name; the cast fails for it, and the null below
        // leaves it to Qt's other factories.
        if (auto* list = dynamic_cast<ResultsList*>(object)) {
            return new ResultsListAccessible(list);
        }
    }
    return nullptr;
}

} // namespace

void install_results_list_accessibility() {
    // The initialiser of a local static runs on the first call only, so calling this again adds no
    // second factory.
    static const bool installed = [] {
        QAccessible::installFactory(&results_list_factory);
        return true;
    }();
    (void)installed;
}

// ---- the list ----------------------------------------------------------------------

ResultsListAccessible::ResultsListAccessible(ResultsList* list)
    : QAccessibleWidget(list, QAccessible::List) {
    list->_set_accessible(this);
}

// The item interfaces belong to Qt's cache, not to this object, so they have to be deleted here.
// The list's pointer back is cleared only while the list still lives.
ResultsListAccessible::~ResultsListAccessible() {
    children_gone();
    if (ResultsList* l = list()) {
        l->_set_accessible(nullptr);
    }
}

ResultsList* ResultsListAccessible::list() const {
    // The list calls list_gone() from its destructor, before the widget is
    // gone for QAccessibleWidget.
    return list_alive_ ? static_cast<ResultsList*>(widget()) : nullptr;
}

// Deletes the item interfaces through Qt's cache, which owns them. Emptying ids_ makes child()
// register new ones under new ids.
void ResultsListAccessible::children_gone() {
    for (QAccessible::Id id : ids_) {
        if (id != 0) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }
    ids_.clear();
}

void ResultsListAccessible::list_gone() {
    children_gone();
    list_alive_ = false;
}

int ResultsListAccessible::childCount() const {
    const ResultsList* l = list();
    return l ? static_cast<int>(l->items().size()) : 0;
}

QAccessibleInterface* ResultsListAccessible::child(int index) const {
    ResultsList* l = list();
    if (l == nullptr || index < 0) {
        return nullptr;
    }
    const std::size_t count = l->items().size();
    const auto at = static_cast<std::size_t>(index);
    if (at >= count) {
        return nullptr;
    }
    // An id of 0 marks an item whose interface has not been made: asking first for child 2 of
    // three leaves 0, 0 and an id.
    if (ids_.size() < count) {
        ids_.resize(count, 0);
    }
    if (ids_[at] == 0) {
        ids_[at] = QAccessible::registerAccessibleInterface(new ResultsItemAccessible(l, index));
    }
    return QAccessible::accessibleInterface(ids_[at]);
}

// The parent is compared because an item of another results list passes the cast too; -1 means not
// a child.
int ResultsListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const auto* item = dynamic_cast<const ResultsItemAccessible*>(child);
    if (item == nullptr || !item->isValid() || item->parent() != this) {
        return -1;
    }
    return item->row();
}

QAccessibleInterface* ResultsListAccessible::childAt(int x, int y) const {
    ResultsList* l = list();
    if (l == nullptr) {
        return nullptr;
    }
    // The point comes in screen coordinates, while indexAt() expects those of the viewport and
    // allows for scrolling itself.
    const QModelIndex index = l->indexAt(l->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* ResultsListAccessible::focusChild() const {
    ResultsList* l = list();
    if (l == nullptr || !l->hasFocus()) {
        return nullptr;
    }
    const auto current = l->current_item();
    return current ? child(static_cast<int>(*current)) : nullptr;
}

// ---- one item ----------------------------------------------------------------------

ResultsItemAccessible::ResultsItemAccessible(ResultsList* list, int row) : list_(list), row_(row) {}

// The pointer is good only until the items are replaced, so callers use it at once and don't keep
// it. A row past the end, such as row 5 once five items are left, gives null.
const Item* ResultsItemAccessible::_item() const {
    const ResultsList* list = list_.data();
    if (list == nullptr || row_ < 0) {
        return nullptr;
    }
    const std::vector<Item>& items = list->items();
    const auto at = static_cast<std::size_t>(row_);
    return at < items.size() ? items.data() + at : nullptr;
}

bool ResultsItemAccessible::isValid() const {
    return _item() != nullptr;
}

QWindow* ResultsItemAccessible::window() const {
    return list_ ? list_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ResultsItemAccessible::parent() const {
    return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
}

QString ResultsItemAccessible::text(QAccessible::Text t) const {
    const Item* item = _item();
    if (item == nullptr || t != QAccessible::Name) {
        return {};
    }
    return item->text;
}

QRect ResultsItemAccessible::rect() const {
    if (!isValid()) {
        return {};
    }
    const ResultsList* list = list_.data();
    const QRect in_list = list->item_rect(static_cast<std::size_t>(row_));
    // List coordinates less the scroll position give view coordinates: an item at 500 in a list
    // scrolled to 480 stands at 20.
    const QRect in_view = in_list.translated(0, -list->scroll_position());
    return {list->viewport()->mapToGlobal(in_view.topLeft()), in_view.size()};
}

QAccessible::State ResultsItemAccessible::state() const {
    QAccessible::State state;
    const Item* item = _item();
    if (item == nullptr) {
        state.invalid = true;
        return state;
    }
    state.focusable = true;
    state.selectable = true;
    const ResultsList* list = list_.data();
    const QModelIndex index = list->model()->index(row_, 0);
    // The current item outlives the loss of focus, so being current is not enough to be focused.
    if (list->currentIndex() == index && list->hasFocus()) {
        state.focused = true;
    }
    if (list->selectionModel()->isSelected(index)) {
        state.selected = true;
    }
    if (item->kind == Item::Kind::Header) {
        state.expandable = true;
        state.expanded = !item->folded;
        state.collapsed = item->folded;
    }
    const QRect in_view =
        list->item_rect(static_cast<std::size_t>(row_)).translated(0, -list->scroll_position());
    // An item that is partly visible still intersects the viewport and doesn't count as offscreen.
    if (!list->viewport()->rect().intersects(in_view)) {
        state.offscreen = true;
    }
    return state;
}

void* ResultsItemAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ActionInterface) {
        // The result is a void pointer, so the cast has to pick the action base's own address
        // first; a bare this could point at another base.
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

QStringList ResultsItemAccessible::actionNames() const {
    const Item* item = _item();
    if (item == nullptr) {
        return {};
    }
    switch (item->kind) {
    case Item::Kind::Row:
        return {COPY_ACTION};
    case Item::Kind::Header:
        return {toggleAction()};
    default:
        return {};
    }
}

void ResultsItemAccessible::doAction(const QString& name) {
    // This test also covers a vanished list or row, for which actionNames() is empty, so the call
    // below has a list and a row in range.
    if (actionNames().contains(name)) {
        list_.data()->_activate(static_cast<std::size_t>(row_));
    }
}

QStringList ResultsItemAccessible::keyBindingsForAction(const QString& name) const {
    if (!actionNames().contains(name)) {
        return {};
    }
    if (name == COPY_ACTION) {
        return {QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)};
    }
    // Only a header's toggle action gets this far, and Space is a key that presses a header.
    return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
}

} // namespace quorvane::gui

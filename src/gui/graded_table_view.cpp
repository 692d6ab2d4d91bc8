/*
 * Shows a graded report as a tree whose top rows are findings, and turns clicks, keys and the
 * context menu into folding and copying. set_report makes a fresh model each time and fits the
 * header and spans to it; before its first call there is no model. Clicks and keys meet in toggle,
 * and folds, those by the tree's own arrow keys included, come back through the expanded and
 * collapsed signals to _announce, which repaints the mark and informs assistive technology. Copied
 * text comes from the model, not from what is painted.
 */
#include "gui/graded_table_view.h"

#include <QAccessible>
#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <exception>

#include "gui/grade_badge_delegate.h"
#include "gui/graded_table_model.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

GradedTableView::GradedTableView(QWidget* parent, AppCommands& app)
    : QTreeView(parent), app_(app), delegate_(new GradeBadgeDelegate(this, app.palette())) {
    // exec waits until the menu closes and gives null when it is dismissed, which contextMenuEvent
    // takes as nothing chosen.
    show_menu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };
    setToolTip(QStringLiteral("Each check's finding; Enter opens a row, Ctrl+C copies it, "
                              "right-click for more"));
    setItemDelegate(delegate_);
    // The fold marks in the check column show the rows' state; the style's
    // branch arrows would not follow the palette.
    setRootIsDecorated(false);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setWordWrap(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Findings"));
    setAccessibleDescription(QStringLiteral(
        "One row per check; Space or Enter shows its report lines, Ctrl+C copies the row"));
    set_style_name(verticalScrollBar(), "TScrollbar");
    set_style_name(horizontalScrollBar(), "TScrollbar");

    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(true);
    header()->setFont(ui_font(9, true));
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A click on a report line leaves the fold alone, though toggle would close the row from
        // there; Space and Enter do that.
        if (!index.parent().isValid()) {
            toggle(index);
        }
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& row) { _announce(row); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& row) { _announce(row); });
    // The finding column's width sets the rows' heights.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (section == GradedTableModel::FINDING) {
            scheduleDelayedItemsLayout();
        }
    });
    _apply_palette(app.palette());
}

void GradedTableView::set_report(const std::vector<std::string>& lines,
                                 const std::vector<catalogue::Finding>& findings,
                                 const Palette& palette) {
    GradedTableModel* old = model_;
    model_ = new GradedTableModel(lines, findings, this);
    // The new model goes in before the old one is deleted, so the view does not point at a
    // destroyed model in between. The view is the model's parent, so the last one is deleted with
    // it.
    setModel(model_);
    delete old;
    // Modes are set section by section, and the header has sections only once a model is set, so
    // this cannot move to the constructor.
    header()->setSectionResizeMode(GradedTableModel::CHECK, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(GradedTableModel::GRADE, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(GradedTableModel::FINDING, QHeaderView::Stretch);
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex finding = model_->index(row, 0);
        for (int line = 0; line < model_->rowCount(finding); ++line) {
            // Spanning lets a line run the table's full width instead of being squeezed into the
            // check column. The spans belong to this model's rows, so each report sets them again.
            setFirstColumnSpanned(line, finding, true);
        }
    }
    _apply_palette(palette);
    if (model_->rowCount() > 0) {
        setCurrentIndex(model_->index(0, 0));
    }
}

void GradedTableView::_apply_palette(const Palette& palette) {
    delegate_->set_palette(palette);
    set_plain_colors(this, "QTreeView", palette.bg, palette.fg,
                     QStringLiteral(" border: none; selection-background-color: %1;"
                                    " selection-color: %2;")
                         .arg(qstr(palette.nav_active_bg), qstr(palette.nav_active_fg)));
    header()->setStyleSheet(
        QStringLiteral("QHeaderView { background-color: %1; border: none; }"
                       " QHeaderView::section { background-color: %1; color: %2; border: none;"
                       " border-bottom: 1px solid %3; padding: 4px %4px; }")
            .arg(qstr(palette.nav_bg), qstr(palette.nav_fg), qstr(palette.border_color))
            .arg(GradeBadgeDelegate::PADDING_X));
    viewport()->update();
}

void GradedTableView::toggle(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The row is taken at column 0, the same index set_report uses as the parent of the lines,
    // whichever cell was hit.
    const QModelIndex row = index.parent().isValid() ? index.parent() : index.siblingAtColumn(0);
    if (model_->rowCount(row) == 0) {
        return;
    }
    if (index.parent().isValid()) {
        // The current row moves up before the fold, since collapse hides the line it was on.
        setCurrentIndex(row);
        collapse(row);
        return;
    }
    setExpanded(row, !isExpanded(row));
}

void GradedTableView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            try {
                app_.clipboard().set_text(current.siblingAtColumn(0)
                                              .data(GradedTableModel::CopyTextRole)
                                              .toString()
                                              .toStdString());
            } catch (const std::exception&) {
                // A refused clipboard keeps what it had.
            }
        }
        // Accepted even with no current row or a refused clipboard, so the tree's own copy
        // handling does not run as well.
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad arrives with KeypadModifier, so that counts as unmodified;
        // Ctrl+Enter or Shift+Space falls through to the tree's own handling.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            toggle(currentIndex());
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

void GradedTableView::_copy(const std::string& text, const char* what) {
    try {
        app_.clipboard().set_text(text);
        app_.show_status(std::string(what) + " copied");
    } catch (const std::exception&) {
        app_.show_status("The clipboard refused the " + std::string(what));
    }
}

void GradedTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (model_ == nullptr) {
        return;
    }
    // The menu key concerns the current row wherever the pointer is, and its menu opens at that
    // row's centre. A right-click on empty space gives an invalid index, which leaves Copy All
    // alone in the menu.
    QModelIndex at =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    QPoint global = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && at.isValid()) {
        global = viewport()->mapToGlobal(visualRect(at).center());
    }
    // A line under a row stands for its finding's row.
    const QModelIndex row = at.isValid() && at.parent().isValid() ? at.parent() : at;
    QMenu menu(this);
    QAction* copy = row.isValid() ? menu.addAction(QStringLiteral("&Copy")) : nullptr;
    QAction* json = row.isValid() ? menu.addAction(QStringLiteral("Copy as &JSON")) : nullptr;
    QAction* all = menu.addAction(QStringLiteral("Copy &All"));
    QAction* chosen = show_menu(menu, global);
    event->accept();
    if (chosen == nullptr) {
        return;
    }
    const auto cell = [this](int r, int column, int role = Qt::DisplayRole) {
        return model_->index(r, column).data(role).toString().toStdString();
    };
    // chosen is not null here, so an entry left out of the menu, whose pointer is null, cannot
    // match.
    if (chosen == copy) {
        _copy(cell(row.row(), 0, GradedTableModel::CopyTextRole), "Row");
    } else if (chosen == json) {
        _copy(model_->finding_json(row.row()), "Row");
    } else if (chosen == all) {
        std::string text;
        for (int r = 0; r < model_->rowCount(); ++r) {
            text += (r == 0 ? "" : "\n") + cell(r, 0, GradedTableModel::CopyTextRole);
        }
        _copy(text, "Table");
    }
}

// Counts rows as they are shown, lines of open rows included: with the first finding open over 3
// lines, the second is at 4. Gives -1 for an index that is not on show. The index must be in
// column 0, where the walk runs.
int GradedTableView::_visual_row(const QModelIndex& index) const {
    int row = 0;
    for (QModelIndex at = model_->index(0, 0); at.isValid(); at = indexBelow(at)) {
        if (at == index) {
            return row;
        }
        ++row;
    }
    return -1;
}

void GradedTableView::_announce(const QModelIndex& row) {
    viewport()->update(); // the fold mark
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* cells = tree != nullptr ? tree->tableInterface() : nullptr;
    // Only the rows above are counted, so opening or closing this row leaves its own number as it
    // was.
    const int visual = _visual_row(row.siblingAtColumn(0));
    if (cells == nullptr || visual < 0) {
        return;
    }
    QAccessibleInterface* cell = cells->cellAt(visual, GradedTableModel::CHECK);
    if (cell == nullptr) {
        return;
    }
    // This state marks which flags changed, not their new values; both are set because one flips
    // whenever the other does.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(cell, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace quorvane::gui

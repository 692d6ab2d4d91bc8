#pragma once
// GradedTableView: a graded report as a table (GradedTableModel painted by
// GradeBadgeDelegate). One row per finding: its check, its grade on a badge,
// the finding wrapped to the width there is, never a sideways scroll.
//
// A row opens to show the report lines that belong to it and closes again:
// by a click, by Space or Enter, or by the right and left arrows. Up and down
// move between rows; Ctrl+C copies the current row as the command line prints
// it ("SPF: FAIL — ..."), or the line under a row as it stands. A screen
// reader reads every cell, and hears a row open and close: the check's cell
// carries the expanded or collapsed state and announces each change.

#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/check_result.h"
#include "gui/app_commands.h"
#include "gui/palette.h"

class QAction;
class QMenu;

namespace quorvane::gui {

class GradeBadgeDelegate;
class GradedTableModel;

class GradedTableView final : public QTreeView {
public:
    GradedTableView(QWidget* parent, AppCommands& app);

    // Shows a report's findings, every row closed, the first one current, in
    // the palette given (kept until the next report).
    void set_report(const std::vector<std::string>& lines,
                    const std::vector<catalogue::Finding>& findings, const Palette& palette);
    GradedTableModel* table() const { return model_; }

    // Opens a closed finding's row, closes an open one; a line's row closes
    // its finding's row and makes that row current.
    void toggle(const QModelIndex& index);

    // Shows a context menu and returns what was chosen; tests answer it.
    std::function<QAction*(QMenu& menu, const QPoint& global)> show_menu;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Copy (the row as the command line prints it), Copy All (every row)
    // and Copy as JSON (the finding as the report's JSON writes it).
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Tells assistive technology that row's cell opened or closed.
    void _announce(const QModelIndex& row);
    void _apply_palette(const Palette& palette);
    void _copy(const std::string& text, const char* what);
    int _visual_row(const QModelIndex& index) const;

    AppCommands& app_;
    GradeBadgeDelegate* delegate_;
    GradedTableModel* model_ = nullptr;
};

} // namespace quorvane::gui

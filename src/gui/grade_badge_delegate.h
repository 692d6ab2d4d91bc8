#pragma once
// GradeBadgeDelegate: paints a graded report's table (GradedTableModel) from
// its roles. The grade shows as its word on a badge filled with the grade's
// colour of the palette, the word in the palette's "bg"; the finding and the
// lines under a row wrap to the width they have, breaking a word only when it
// is longer than a line. A finding's check shows "▶" before it while its lines
// are hidden and "▼" while they show.
//
// Row heights follow the width of the view's columns: the view lays its rows
// out again when its width changes (GradedTableView).

#include <QColor>
#include <QStyledItemDelegate>
#include <utility>

#include "dns/checks/grade.h"
#include "gui/palette.h"

class QTreeView;

namespace quorvane::gui {

class GradeBadgeDelegate final : public QStyledItemDelegate {
public:
    static constexpr int PADDING_X = 6;
    static constexpr int PADDING_Y = 4;

    // The delegate is a child of view; palette must outlive it (the palettes
    // are constants).
    GradeBadgeDelegate(QTreeView* view, const Palette& palette);

    void set_palette(const Palette& palette) { palette_ = &palette; }

    // The badge's fill and word colours for a grade in a palette.
    static std::pair<QColor, QColor> badge_colors(const Palette& palette, dns::checks::Grade grade);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QTreeView* view_;
    const Palette* palette_;
};

} // namespace quorvane::gui

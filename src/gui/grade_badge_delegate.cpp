#include "gui/grade_badge_delegate.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTreeView>
#include <algorithm>
#include <cmath>

#include "gui/grade_colors.h"
#include "gui/graded_table_model.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

namespace {

constexpr int BADGE_PADDING_X = 6;
constexpr int BADGE_PADDING_Y = 2;

using Model = GradedTableModel;

bool is_line(const QModelIndex& index) {
    return index.data(Model::DetailRole).toBool();
}

QFont font_for(const QModelIndex& index) {
    if (is_line(index)) {
        return mono_font(9);
    }
    return index.column() == Model::GRADE ? ui_font(8, true) : ui_font(9);
}

QString fold_mark(bool open) {
    return open ? QStringLiteral("\u25BC ") : QStringLiteral("\u25B6 ");
}

// The text as it shows: a line feed in a report line breaks the line there.
QString shown_text(QString text) {
    return text.replace(QLatin1Char('\n'), QChar::LineSeparator);
}

// Lays text out in lines of width (breaking within a word only when a word
// is longer than a line); returns the height of the whole.
qreal lay_out(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int widest_badge(const QFont& font) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (auto grade : {dns::checks::Grade::Pass, dns::checks::Grade::Warn, dns::checks::Grade::Fail,
                       dns::checks::Grade::Info, dns::checks::Grade::Error}) {
        widest = std::max(widest, metrics.horizontalAdvance(qstr(dns::checks::grade_word(grade))));
    }
    return widest + 2 * BADGE_PADDING_X;
}

} // namespace

GradeBadgeDelegate::GradeBadgeDelegate(QTreeView* view, const Palette& palette)
    : QStyledItemDelegate(view), view_(view), palette_(&palette) {}

std::pair<QColor, QColor> GradeBadgeDelegate::badge_colors(const Palette& palette,
                                                           dns::checks::Grade grade) {
    // Each grade colour stands out from "bg" by 4.5:1 at least, and contrast
    // is symmetric: the palette's background reads on the grade's colour.
    return {qcolor(grade_colors(palette).get(grade)), qcolor(palette.bg)};
}

void GradeBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    if (selected) {
        painter->fillRect(option.rect, qcolor(palette_->nav_active_bg));
    }
    const QColor text_colour = qcolor(selected ? palette_->nav_active_fg : palette_->fg);
    const QRect inner = option.rect.adjusted(PADDING_X, PADDING_Y, -PADDING_X, -PADDING_Y);
    const QFont font = font_for(index);

    if (!is_line(index) && index.column() == Model::GRADE) {
        const auto grade = static_cast<dns::checks::Grade>(index.data(Model::GradeRole).toInt());
        const auto [fill, word] = badge_colors(*palette_, grade);
        const QFontMetrics metrics(font);
        const QRect badge(inner.left(), inner.top(), widest_badge(font),
                          metrics.height() + 2 * BADGE_PADDING_Y);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(badge), 4, 4);
        painter->fillPath(path, fill);
        painter->setPen(word);
        painter->setFont(font);
        painter->drawText(badge, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    QString text = index.data(Qt::DisplayRole).toString();
    if (!is_line(index) && index.column() == Model::CHECK) {
        text = fold_mark(view_->isExpanded(index)) + text;
    }
    QTextLayout layout(shown_text(text), font);
    lay_out(layout, inner.width());
    painter->setPen(text_colour);
    painter->setClipRect(option.rect);
    layout.draw(painter, inner.topLeft());
    painter->restore();
}

QSize GradeBadgeDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                   const QModelIndex& index) const {
    const QFont font = font_for(index);
    const QFontMetrics metrics(font);
    const int one_line = metrics.height() + 2 * PADDING_Y;
    if (is_line(index)) {
        if (index.column() != Model::CHECK) {
            return {0, 0};
        }
        // The line spans the row, below the indentation of a child. Its width
        // is left out of the column's width: it wraps instead.
        const int width =
            std::max(view_->viewport()->width() - view_->indentation() - 2 * PADDING_X,
                     metrics.averageCharWidth() * 20);
        QTextLayout layout(shown_text(index.data(Qt::DisplayRole).toString()), font);
        const auto height = static_cast<int>(std::ceil(lay_out(layout, width)));
        return {0, std::max(height, metrics.height()) + 2 * PADDING_Y};
    }
    switch (index.column()) {
    case Model::CHECK:
        return {metrics.horizontalAdvance(fold_mark(true) + index.data().toString()) +
                    2 * PADDING_X,
                one_line};
    case Model::GRADE:
        return {widest_badge(font) + 2 * PADDING_X,
                metrics.height() + 2 * BADGE_PADDING_Y + 2 * PADDING_Y};
    default: {
        // Before the header has its widths, a width of twenty characters.
        const int width = std::max(view_->header()->sectionSize(Model::FINDING) - 2 * PADDING_X,
                                   metrics.averageCharWidth() * 20);
        QTextLayout layout(shown_text(index.data().toString()), font);
        const auto height = static_cast<int>(std::ceil(lay_out(layout, width)));
        return {metrics.averageCharWidth() * 20,
                std::max(height, metrics.height()) + 2 * PADDING_Y};
    }
    }
}

} // namespace quorvane::gui

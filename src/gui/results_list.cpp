#include "gui/results_list.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gui/widget_style.h"

namespace quorvane::gui {

namespace {

constexpr int ERROR_SPACE_ABOVE = 4;
constexpr int ERROR_SPACE_BELOW = 6;
constexpr int HEADER_SPACE_ABOVE = 10;
constexpr int LABEL_PAD = 2; // a label's own padding around its text
constexpr int BOX_SPACE_ABOVE = 2;
constexpr int BOX_MARGIN_X = 10;
constexpr int BOX_BORDER = 1;
constexpr int ROW_PAD_X = 8;
constexpr int ROW_PAD_Y = 5;
constexpr int TEXT_BUTTON_GAP = 8;
constexpr int BUTTON_PAD_X = 10;
constexpr int BUTTON_PAD_Y = 6;
constexpr int BUTTON_CHARS = 6;

// Qt's text layout breaks lines only at U+2028; entries keep their line feeds.
QString displayed(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

QTextOption text_option(int wrap_width) {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(wrap_width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    return option;
}

QSize measure(const QString& text, const QFont& font, int wrap_width) {
    QTextLayout layout(displayed(text), font);
    layout.setTextOption(text_option(wrap_width));
    layout.beginLayout();
    qreal height = 0;
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrap_width > 0 ? wrap_width : 1e6);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void draw_text(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
               const QColor& color, int wrap_width) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(rect), displayed(text), text_option(wrap_width));
}

} // namespace

ResultsList::ResultsList(AppCommands& app, QWidget* parent)
    : QAbstractScrollArea(parent), app_(app), background_(qcolor(app.palette().bg)),
      row_font_(ui_font(9)), header_font_(ui_font(11, true)), error_font_(ui_font(12, true)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Results"));
    const QFontMetrics metrics(row_font_);
    button_width_ = std::max(BUTTON_CHARS * metrics.horizontalAdvance(QLatin1Char('0')),
                             metrics.horizontalAdvance(QStringLiteral("Copy"))) +
                    2 * BUTTON_PAD_X;
    button_height_ = metrics.height() + 2 * BUTTON_PAD_Y;
}

void ResultsList::set_items(std::vector<Item> items) {
    items_ = std::move(items);
    shown_.clear();
    shown_.reserve(items_.size());
    for (const auto& item : items_) {
        shown_.push_back(item.background);
    }
    hovered_.reset();
    button_hovered_.reset();
    button_pressed_.reset();
    _relayout();
    viewport()->update();
}

void ResultsList::set_row_color(std::size_t index, const QColor& color) {
    if (index < shown_.size() && shown_[index] != color) {
        shown_[index] = color;
        viewport()->update(item_rect(index).translated(0, -scroll_position()));
    }
}

QSize ResultsList::_text_size(const QString& text, const QFont& font, int wrap_width) {
    if (&font != &row_font_ || wrap_width != WRAP_WIDTH) {
        return measure(text, font, wrap_width);
    }
    auto it = row_text_sizes_.constFind(text);
    if (it != row_text_sizes_.constEnd()) {
        return *it;
    }
    const QSize size = measure(text, font, wrap_width);
    row_text_sizes_.insert(text, size);
    return size;
}

void ResultsList::_relayout() {
    layout_.assign(items_.size(), Layout{});
    int y = 0;
    int width = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        Layout& box = layout_[i];
        switch (item.kind) {
        case Item::Kind::Error: {
            const QSize text = _text_size(item.text, error_font_, 0);
            y += ERROR_SPACE_ABOVE;
            box = {y, text.height() + 2 * LABEL_PAD};
            y += box.height + ERROR_SPACE_BELOW;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::Header: {
            const QSize text = _text_size(item.text, header_font_, 0);
            y += HEADER_SPACE_ABOVE;
            box = {y, text.height() + 2 * LABEL_PAD};
            y += box.height;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::None: {
            const QSize text = _text_size(item.text, row_font_, 0);
            box = {y, text.height() + 2 * LABEL_PAD};
            y += box.height;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::Row: {
            const QSize text = _text_size(item.text, row_font_, WRAP_WIDTH);
            if (item.first_in_box) {
                y += BOX_SPACE_ABOVE + BOX_BORDER;
            }
            box = {y, std::max(text.height(), button_height_) + 2 * ROW_PAD_Y};
            y += box.height;
            if (item.last_in_box) {
                y += BOX_BORDER;
            }
            width = std::max(width, 2 * (BOX_MARGIN_X + BOX_BORDER + ROW_PAD_X) + text.width() +
                                        TEXT_BUTTON_GAP + button_width_);
            break;
        }
        }
    }
    content_width_ = width;
    content_height_ = y;
    _update_scrollbar();
}

void ResultsList::_update_scrollbar() {
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content_height_ - page));
    bar->setPageStep(page);
    bar->setSingleStep(std::max(1, page / 10));
}

QRect ResultsList::item_rect(std::size_t index) const {
    const Item& item = items_[index];
    const Layout& box = layout_[index];
    switch (item.kind) {
    case Item::Kind::Row: {
        const int inset = BOX_MARGIN_X + BOX_BORDER;
        return {inset, box.top, std::max(0, content_width_ - 2 * inset), box.height};
    }
    case Item::Kind::None:
        return {0, box.top, measure(item.text, row_font_, 0).width() + 2 * LABEL_PAD, box.height};
    default:
        return {0, box.top, content_width_, box.height};
    }
}

QRect ResultsList::copy_button_rect(std::size_t index) const {
    const QRect row = item_rect(index);
    return {row.right() + 1 - ROW_PAD_X - button_width_,
            row.top() + (row.height() - button_height_) / 2, button_width_, button_height_};
}

int ResultsList::scroll_position() const {
    return verticalScrollBar()->value();
}

void ResultsList::scroll_units(int steps) {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + steps * bar->singleStep());
}

void ResultsList::set_background(const QColor& color) {
    background_ = color;
    viewport()->update();
}

QPoint ResultsList::_to_list(const QPoint& view_point) const {
    return view_point + QPoint(0, scroll_position());
}

std::optional<std::size_t> ResultsList::_item_at(const QPoint& p) const {
    // Items are in top-to-bottom order: find the last one starting above p.
    auto it = std::upper_bound(layout_.begin(), layout_.end(), p.y(),
                               [](int y, const Layout& box) { return y < box.top; });
    if (it == layout_.begin()) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(std::distance(layout_.begin(), it) - 1);
    if (!item_rect(index).contains(p)) {
        return std::nullopt;
    }
    return index;
}

void ResultsList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), background_);
    const Palette& theme = app_.palette();
    const int offset = scroll_position();
    const int top = event->rect().top() + offset;
    const int bottom = event->rect().bottom() + offset;
    painter.translate(0, -offset);

    auto first = std::upper_bound(layout_.begin(), layout_.end(), top,
                                  [](int y, const Layout& box) { return y < box.top; });
    if (first != layout_.begin()) {
        --first;
    }
    for (auto i = static_cast<std::size_t>(std::distance(layout_.begin(), first));
         i < items_.size() && layout_[i].top <= bottom; ++i) {
        const Item& item = items_[i];
        const QRect rect = item_rect(i);
        switch (item.kind) {
        case Item::Kind::Error:
            painter.fillRect(rect, item.background);
            draw_text(painter, rect.adjusted(LABEL_PAD, LABEL_PAD, 0, 0), item.text, error_font_,
                      item.foreground, 0);
            break;
        case Item::Kind::Header:
            painter.fillRect(rect, item.background);
            draw_text(painter, rect.adjusted(LABEL_PAD, LABEL_PAD, 0, 0), item.text, header_font_,
                      item.foreground, 0);
            break;
        case Item::Kind::None:
            draw_text(painter, rect.adjusted(LABEL_PAD, LABEL_PAD, 0, 0), item.text, row_font_,
                      item.foreground, 0);
            break;
        case Item::Kind::Row: {
            painter.fillRect(rect, shown_[i]);
            // The box's border runs down both sides and closes above the first
            // and below the last row.
            painter.fillRect(QRect(rect.left() - BOX_BORDER, rect.top(), BOX_BORDER, rect.height()),
                             item.border);
            painter.fillRect(QRect(rect.right() + 1, rect.top(), BOX_BORDER, rect.height()),
                             item.border);
            const QRect edge(rect.left() - BOX_BORDER, 0, rect.width() + 2 * BOX_BORDER,
                             BOX_BORDER);
            if (item.first_in_box) {
                painter.fillRect(edge.translated(0, rect.top() - BOX_BORDER), item.border);
            }
            if (item.last_in_box) {
                painter.fillRect(edge.translated(0, rect.bottom() + 1), item.border);
            }
            // The text sits centred beside the button when it is the shorter.
            const int text_height = _text_size(item.text, row_font_, WRAP_WIDTH).height();
            const int inner = rect.height() - 2 * ROW_PAD_Y;
            const QRect text(rect.left() + ROW_PAD_X,
                             rect.top() + ROW_PAD_Y + std::max(0, (inner - text_height) / 2),
                             WRAP_WIDTH + 1, text_height);
            painter.save();
            const QRect button = copy_button_rect(i);
            painter.setClipRect(QRect(text.topLeft(), QPoint(button.left() - 1, text.bottom())));
            draw_text(painter, text, item.text, row_font_, item.foreground, WRAP_WIDTH);
            painter.restore();
            // The button is themed: it paints in the palette current now.
            const bool lit = button_hovered_ == i || button_pressed_ == i;
            painter.fillRect(button, qcolor(lit ? theme.hover_bg : theme.cell_bg_even));
            painter.setFont(row_font_);
            painter.setPen(qcolor(theme.fg));
            painter.drawText(button, Qt::AlignCenter, QStringLiteral("Copy"));
            break;
        }
        }
    }
}

void ResultsList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _update_scrollbar();
}

void ResultsList::_set_hovered(std::optional<std::size_t> row) {
    if (row == hovered_) {
        return;
    }
    const auto old = hovered_;
    hovered_ = row;
    if (old && on_hover) {
        on_hover(*old, false);
    }
    if (row && on_hover) {
        on_hover(*row, true);
    }
}

void ResultsList::_pointer_at(const QPoint& view_point) {
    const QPoint p = _to_list(view_point);
    const auto item = _item_at(p);
    const bool row = item && items_[*item].kind == Item::Kind::Row;
    _set_hovered(row ? item : std::nullopt);
    std::optional<std::size_t> button;
    if (row && copy_button_rect(*item).contains(p)) {
        button = item;
    }
    if (button != button_hovered_) {
        button_hovered_ = button;
        viewport()->update();
    }
}

void ResultsList::mouseMoveEvent(QMouseEvent* event) {
    _pointer_at(event->position().toPoint());
}

void ResultsList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = _to_list(event->position().toPoint());
    const auto item = _item_at(p);
    if (!item) {
        return;
    }
    if (items_[*item].kind == Item::Kind::Header) {
        if (on_header_pressed) {
            // Copied: the handler replaces the items.
            const std::string key = items_[*item].key;
            on_header_pressed(key);
        }
    } else if (items_[*item].kind == Item::Kind::Row && copy_button_rect(*item).contains(p)) {
        button_pressed_ = item;
        viewport()->update();
    }
}

void ResultsList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !button_pressed_) {
        return;
    }
    const std::size_t pressed = *button_pressed_;
    button_pressed_.reset();
    viewport()->update();
    // A button fires when released over itself, as push buttons do.
    if (copy_button_rect(pressed).contains(_to_list(event->position().toPoint())) && on_copy) {
        const std::string entry = items_[pressed].entry;
        on_copy(entry);
    }
}

void ResultsList::wheelEvent(QWheelEvent* event) {
    if (on_wheel) {
        on_wheel(event->angleDelta().y());
    }
    event->accept();
}

bool ResultsList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        _set_hovered(std::nullopt);
        if (button_hovered_) {
            button_hovered_.reset();
            viewport()->update();
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace quorvane::gui

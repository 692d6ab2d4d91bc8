/*
 * Lays out, paints and operates a flat list of headers, boxed rows, "(none)" lines and error
 * messages. set_items takes the items and measures them into bands; the view then asks the model
 * for roles and the delegate for sizes and painting, and both read back from the list, so one
 * layout serves drawing and hit testing. Keys and clicks end in _activate, which calls the owner's
 * handlers. Layout coordinates start at the top of the whole list, and the scroll position
 * separates them from viewport coordinates.
 */
#include "gui/results_list.h"

#include <QAbstractItemDelegate>
#include <QAbstractListModel>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gui/results_list_accessible.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

namespace {

// All in pixels. _relayout, item_rect and the delegate each add these up for themselves, so a new
// gap has to be entered in every one that covers it.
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
constexpr int FOCUS_FRAME = 2;

using Item = ResultsList::Item;

// Qt's text layout breaks lines only at U+2028; entries keep their line feeds.
QString displayed(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

// Shared by measuring and drawing, so both break lines by the same rule. A wrap width of 0 means
// no wrapping; the line separators in the text still break.
QTextOption text_option(int wrap_width) {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(wrap_width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    return option;
}

// Lays the text out line by line without painting it. The result is the widest line by the sum of
// line heights, rounded up so that a fraction of a pixel isn't cut off.
QSize measure(const QString& text, const QFont& font, int wrap_width) {
    QTextLayout layout(displayed(text), font);
    layout.setTextOption(text_option(wrap_width));
    layout.beginLayout();
    qreal height = 0;
    qreal width = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Without wrapping the line gets a width no text should reach, and naturalTextWidth still
        // reports only what the text takes.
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

// The items as a flat list model: one model row per item, named as drawn,
// its parts by role.
class ItemsModel : public QAbstractListModel {
public:
    ItemsModel(const ResultsList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(list_.items().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) {
            return {};
        }
        const auto i = static_cast<std::size_t>(index.row());
        const Item& item = list_.items()[i];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item.text;
        case Qt::BackgroundRole:
            // A row's colour is asked of the list, since set_row_color changes it without touching
            // the item.
            return item.kind == Item::Kind::Row ? list_.row_color(i) : item.background;
        case Qt::ForegroundRole:
            return item.foreground;
        case ResultsList::KindRole:
            return static_cast<int>(item.kind);
        case ResultsList::BorderRole:
            return item.border;
        case ResultsList::BoxEdgesRole:
            // Bit 1 closes the box above, bit 2 below; a row alone in its box gives 3, and one in
            // the middle 0.
            return (item.first_in_box ? 1 : 0) | (item.last_in_box ? 2 : 0);
        case ResultsList::CopyLitRole:
            return list_._copy_button_lit(i);
        case ResultsList::PlaceRole:
            return item.place;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    // The model stores no items of its own, so set_items brackets its change of the list's items
    // with these two calls; the base class keeps them protected.
    void begin_reset() { beginResetModel(); }
    void end_reset() { endResetModel(); }

private:
    const ResultsList& list_;
};

// Paints the items from their roles, in the bands the list laid out.
class ResultsDelegate : public QAbstractItemDelegate {
public:
    explicit ResultsDelegate(ResultsList& list) : QAbstractItemDelegate(&list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The height comes from the list's own layout, which keeps the view's bands in step with the
    // rectangles used for clicks.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return list_._band_size(static_cast<std::size_t>(index.row()));
    }

private:
    ResultsList& list_;
};

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto i = static_cast<std::size_t>(index.row());
    if (i >= list_.items().size()) {
        return;
    }
    const Palette& theme = list_._palette();
    const auto kind = static_cast<Item::Kind>(index.data(ResultsList::KindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QColor background = index.data(Qt::BackgroundRole).value<QColor>();
    const QColor foreground = index.data(Qt::ForegroundRole).value<QColor>();
    const QFont& font = list_._font(kind);
    // option.rect is the whole band, including the space above and below the item; this is the
    // item's part of it, in viewport coordinates.
    const QRect rect = list_._item_rect_in(option.rect, i);
    QPainter& p = *painter;
    switch (kind) {
    case Item::Kind::Error:
    case Item::Kind::Header:
        p.fillRect(rect, background);
        draw_text(p, rect.adjusted(LABEL_PAD, LABEL_PAD, 0, 0), text, font, foreground, 0);
        break;
    case Item::Kind::None:
        draw_text(p, rect.adjusted(LABEL_PAD, LABEL_PAD, 0, 0), text, font, foreground, 0);
        break;
    case Item::Kind::Row: {
        const QColor border = index.data(ResultsList::BorderRole).value<QColor>();
        const int edges = index.data(ResultsList::BoxEdgesRole).toInt();
        p.fillRect(rect, background);
        // The box's border runs down both sides and closes above the first
        // and below the last row.
        p.fillRect(QRect(rect.left() - BOX_BORDER, rect.top(), BOX_BORDER, rect.height()), border);
        p.fillRect(QRect(rect.right() + 1, rect.top(), BOX_BORDER, rect.height()), border);
        // Widened by the border on both sides so the corners are filled; its top is 0 so that the
        // translations below can place it at either end.
        const QRect edge(rect.left() - BOX_BORDER, 0, rect.width() + 2 * BOX_BORDER, BOX_BORDER);
        if ((edges & 1) != 0) {
            p.fillRect(edge.translated(0, rect.top() - BOX_BORDER), border);
        }
        if ((edges & 2) != 0) {
            p.fillRect(edge.translated(0, rect.bottom() + 1), border);
        }
        // The text sits centred beside the button when it is the shorter.
        const int text_height = list_._row_text_height(text);
        // For a button 26 high and text 14 high, the row is 36 high, inner is 26 and the text
        // starts 6 below the padding.
        const int inner = rect.height() - 2 * ROW_PAD_Y;
        const QRect text_rect(rect.left() + ROW_PAD_X,
                              rect.top() + ROW_PAD_Y + std::max(0, (inner - text_height) / 2),
                              ResultsList::WRAP_WIDTH + 1, text_height);
        const QRect button = list_._copy_button_rect_in(option.rect, i);
        p.save();
        // Text can't run under the button: a QRect made from two points includes both, hence the
        // column just left of it. The clip is undone by restore before the button is painted.
        p.setClipRect(QRect(text_rect.topLeft(), QPoint(button.left() - 1, text_rect.bottom())));
        draw_text(p, text_rect, text, font, foreground, ResultsList::WRAP_WIDTH);
        p.restore();
        // The button is themed: it paints in the palette current now.
        const bool lit = index.data(ResultsList::CopyLitRole).toBool();
        p.fillRect(button, qcolor(lit ? theme.hover_bg : theme.cell_bg_even));
        p.setFont(font);
        p.setPen(qcolor(theme.fg));
        p.drawText(button, Qt::AlignCenter, QStringLiteral("Copy"));
        break;
    }
    }
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        // Inside the item, in the text colour of the palette current now: as
        // clear on the dark rows as on the light ones.
        QPen pen(qcolor(theme.fg));
        // The stroke is centred on its path, so the rectangle is drawn in by half the pen's width,
        // 1 pixel here, to keep the frame within the item.
        pen.setWidth(FOCUS_FRAME);
        pen.setJoinStyle(Qt::MiterJoin);
        p.save();
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect).adjusted(FOCUS_FRAME / 2.0, FOCUS_FRAME / 2.0, -FOCUS_FRAME / 2.0,
                                         -FOCUS_FRAME / 2.0));
        p.restore();
    }
}

} // namespace

ResultsList::ResultsList(AppCommands& app, QWidget* parent)
    : QListView(parent), app_(app), model_(new ItemsModel(*this, this)),
      background_(qcolor(app.palette().bg)), row_font_(ui_font(9)), header_font_(ui_font(11, true)),
      error_font_(ui_font(12, true)) {
    install_results_list_accessibility();
    // The model reads items_ through its reference to this list, so it is attached in the body,
    // when all members have been constructed.
    setModel(model_);
    setItemDelegate(new ResultsDelegate(*this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No groove over an empty or short list.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Makes the scroll bar's value a pixel offset, which scroll_position, _to_list and the repaint
    // rectangles take it to be.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Bands differ in height, so the view has to ask for the size of each item.
    setUniformItemSizes(false);
    // Any spacing would move the view's bands away from the tops that _relayout adds up, and
    // clicks would miss what is drawn.
    setSpacing(0);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Results"));
    const QFontMetrics metrics(row_font_);
    // Six digits wide, or as wide as "Copy" if that is more, plus padding: with digits of 6 pixels
    // and "Copy" at 26, the button is 36 + 20 = 56 wide.
    button_width_ = std::max(BUTTON_CHARS * metrics.horizontalAdvance(QLatin1Char('0')),
                             metrics.horizontalAdvance(QStringLiteral("Copy"))) +
                    2 * BUTTON_PAD_X;
    button_height_ = metrics.height() + 2 * BUTTON_PAD_Y;
}

ResultsList::~ResultsList() {
    // Told while the list's members still exist.
    if (accessible_ != nullptr) {
        accessible_->list_gone();
    }
}

// Replaces all items but keeps the reader's place: the old current item and scroll position are
// saved first, and restored once the new layout is known.
void ResultsList::set_items(std::vector<Item> items) {
    std::optional<Item> was_current;
    if (const auto current = current_item()) {
        // Copied, because items_ is about to be replaced and the old index may mean another item
        // afterwards.
        was_current = items_[*current];
    }
    const int scroll = scroll_position();

    auto* model = static_cast<ItemsModel*>(model_);
    // The items and their layout both change inside the reset, so that when the view asks again
    // after end_reset, sizes and data belong to the same items.
    model->begin_reset();
    if (accessible_ != nullptr) {
        accessible_->children_gone();
    }
    items_ = std::move(items);
    shown_.clear();
    shown_.reserve(items_.size());
    // One colour per item, starting from the item's own; set_row_color changes only this copy.
    for (const auto& item : items_) {
        shown_.push_back(item.background);
    }
    // These are indexes into the old items, so they are dropped without calling on_hover, whose
    // receiver would look them up among the new ones.
    hovered_.reset();
    button_hovered_.reset();
    button_pressed_.reset();
    _relayout();
    model->end_reset();

    // Laid out now, so the scroll position is kept within the new height and
    // the current item, found again, is scrolled into view from there.
    doItemsLayout();
    verticalScrollBar()->setValue(scroll);
    if (was_current && !items_.empty()) {
        // When nothing of the old item's section is left, the first item becomes current.
        set_current_item(_nearest(*was_current).value_or(0));
    }
    viewport()->update();
}

// Finds where the current item went by key and place. With places 1, 2 and 5 left of a section, an
// old place 3 gives the item at 5 and an old place 7 also gives 5, the last one before it. Empty
// when the key is gone.
std::optional<std::size_t> ResultsList::_nearest(const Item& old) const {
    // A section's items stand together, in the order of their places; the
    // messages of a failed scan share the key "ERROR".
    std::optional<std::size_t> before;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        if (item.key != old.key) {
            // Past the end of the section, so no later item can match.
            if (before) {
                break;
            }
            continue;
        }
        if (item.place >= old.place) {
            return i; // the item itself, or the next one shown after it
        }
        before = i;
    }
    return before;
}

std::optional<std::size_t> ResultsList::current_item() const {
    const QModelIndex index = currentIndex();
    if (!index.isValid()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(index.row());
}

void ResultsList::set_current_item(std::size_t index) {
    // Selection follows the current item, so the highlighted item is the one the keys act on.
    selectionModel()->setCurrentIndex(model_->index(static_cast<int>(index)),
                                      QItemSelectionModel::ClearAndSelect);
}

// Recolours one row without a new layout and repaints only that item. An index out of range or an
// unchanged colour does nothing.
void ResultsList::set_row_color(std::size_t index, const QColor& color) {
    if (index < shown_.size() && shown_[index] != color) {
        shown_[index] = color;
        viewport()->update(item_rect(index).translated(0, -scroll_position()));
    }
}

QSize ResultsList::_text_size(const QString& text, const QFont& font, int wrap_width) const {
    // The cache is keyed by text alone, so only one font and one width may use it. The font is
    // compared by address: a copy of row_font_ would be measured afresh.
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

// Stacks the items from top to bottom. A band is all the height the view gives an item; top and
// height are the painted part. A first header with text 18 high has band 0 to 32, top 10 and
// height 22. A single boxed row after it, with a button 26 high and shorter text, has top 35,
// height 36 and a band of 40, which ends at 72.
void ResultsList::_relayout() {
    layout_.assign(items_.size(), Layout{});
    int y = 0;
    int width = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        Layout& box = layout_[i];
        box.band_top = y;
        switch (item.kind) {
        case Item::Kind::Error: {
            const QSize text = _text_size(item.text, error_font_, 0);
            y += ERROR_SPACE_ABOVE;
            box.top = y;
            box.height = text.height() + 2 * LABEL_PAD;
            y += box.height + ERROR_SPACE_BELOW;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::Header: {
            const QSize text = _text_size(item.text, header_font_, 0);
            y += HEADER_SPACE_ABOVE;
            box.top = y;
            box.height = text.height() + 2 * LABEL_PAD;
            y += box.height;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::None: {
            const QSize text = _text_size(item.text, row_font_, 0);
            box.top = y;
            box.height = text.height() + 2 * LABEL_PAD;
            y += box.height;
            width = std::max(width, text.width() + 2 * LABEL_PAD);
            break;
        }
        case Item::Kind::Row: {
            const QSize text = _text_size(item.text, row_font_, WRAP_WIDTH);
            if (item.first_in_box) {
                y += BOX_SPACE_ABOVE + BOX_BORDER;
            }
            box.top = y;
            // Tall enough for the text or the button, whichever is higher, since they stand side
            // by side.
            box.height = std::max(text.height(), button_height_) + 2 * ROW_PAD_Y;
            y += box.height;
            if (item.last_in_box) {
                y += BOX_BORDER;
            }
            // Margin, border and padding on both sides make 38, so text of 200 beside a button of
            // 56 needs 38 + 200 + 8 + 56 = 302.
            width = std::max(width, 2 * (BOX_MARGIN_X + BOX_BORDER + ROW_PAD_X) + text.width() +
                                        TEXT_BUTTON_GAP + button_width_);
            break;
        }
        }
        box.band_height = y - box.band_top;
    }
    // The widest item sets the width for all, so the boxes and their buttons line up.
    content_width_ = width;
    content_height_ = y;
}

QSize ResultsList::_band_size(std::size_t index) const {
    if (index >= layout_.size()) {
        return {};
    }
    return {content_width_, layout_[index].band_height};
}

// The painted part of an item in list coordinates; index must be valid, as it isn't checked. A row
// is inset by margin and border: with a content width of 302 it starts at 11 and is 280 wide. A
// "(none)" is only as wide as its text, so a click to its right hits nothing.
QRect ResultsList::item_rect(std::size_t index) const {
    const Item& item = items_[index];
    const Layout& box = layout_[index];
    switch (item.kind) {
    case Item::Kind::Row: {
        const int inset = BOX_MARGIN_X + BOX_BORDER;
        return {inset, box.top, std::max(0, content_width_ - 2 * inset), box.height};
    }
    case Item::Kind::None:
        return {0, box.top, _text_size(item.text, row_font_, 0).width() + 2 * LABEL_PAD,
                box.height};
    default:
        return {0, box.top, content_width_, box.height};
    }
}

QRect ResultsList::copy_button_rect(std::size_t index) const {
    const QRect row = item_rect(index);
    // right() is the last column inside, hence the + 1. A row from 11, 280 wide, puts a button of
    // 56 at 227, exactly the gap of 8 after text of 200 that starts at 19.
    return {row.right() + 1 - ROW_PAD_X - button_width_,
            row.top() + (row.height() - button_height_) / 2, button_width_, button_height_};
}

int ResultsList::scroll_position() const {
    return verticalScrollBar()->value();
}

void ResultsList::scroll_units(int steps) {
    // A step is a tenth of the visible height and at least 1 pixel: three steps in a viewport 400
    // high move 120.
    scroll_pixels(steps * std::max(1, viewport()->height() / 10));
}

void ResultsList::scroll_pixels(int pixels) {
    QScrollBar* bar = verticalScrollBar();
    // The scroll bar keeps the value within its range, so overshooting stops at either end.
    bar->setValue(bar->value() + pixels);
}

void ResultsList::set_background(const QColor& color) {
    background_ = color;
    viewport()->update();
}

QPoint ResultsList::_to_list(const QPoint& view_point) const {
    // Only y is shifted; the horizontal scroll bar is off and x is taken as it is.
    return view_point + QPoint(0, scroll_position());
}

// Finds the item under a point in list coordinates. With tops 10 and 35, y = 33 picks the first
// item, but that is 22 high and ends before it, so the gap gives no item.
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
    {
        // The inner block ends this painter before the base class opens its own on the same
        // viewport; two can't be active at once.
        QPainter painter(viewport());
        painter.fillRect(event->rect(), background_);
        if (items_.empty() && !empty_hint.isEmpty()) {
            // What to do, where the rows will be.
            painter.setPen(qcolor(mark_colors(_palette()).muted));
            painter.setFont(_font(Item::Kind::Row));
            painter.drawText(viewport()->rect().adjusted(12, 24, -12, -12),
                             Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, empty_hint);
        }
    }
    QListView::paintEvent(event);
}

// Moves an item from list coordinates to where the view put its band: a row with band top 32 and
// top 35 is painted at 15 when its band is placed at 12.
QRect ResultsList::_item_rect_in(const QRect& band, std::size_t index) const {
    // The view places the band; the item sits in it as laid out.
    return item_rect(index).translated(band.left(), band.top() - layout_[index].band_top);
}

QRect ResultsList::_copy_button_rect_in(const QRect& band, std::size_t index) const {
    return copy_button_rect(index).translated(band.left(), band.top() - layout_[index].band_top);
}

bool ResultsList::_copy_button_lit(std::size_t index) const {
    // A pressed button stays lit while the pointer is dragged off it, until the release.
    return button_hovered_ == index || button_pressed_ == index;
}

int ResultsList::_row_text_height(const QString& text) const {
    // Measured with the same font and width as in _relayout, so painting normally finds the size
    // in the cache.
    return _text_size(text, row_font_, WRAP_WIDTH).height();
}

const QFont& ResultsList::_font(Item::Kind kind) const {
    switch (kind) {
    case Item::Kind::Error:
        return error_font_;
    case Item::Kind::Header:
        return header_font_;
    default:
        return row_font_;
    }
}

// Where keys, header clicks and button releases meet. Error and "(none)" items do nothing, nor
// does an item whose handler isn't set.
void ResultsList::_activate(std::size_t index) {
    if (index >= items_.size()) {
        return;
    }
    // Copied: the handlers replace the items.
    const Item item = items_[index];
    if (item.kind == Item::Kind::Header && on_header_pressed) {
        on_header_pressed(item.key);
    } else if (item.kind == Item::Kind::Row && on_copy) {
        on_copy(item.entry);
    }
}

void ResultsList::keyPressEvent(QKeyEvent* event) {
    if (const auto current = current_item()) {
        const Item& item = items_[*current];
        // The keypad's Enter carries its own modifier, which would otherwise make it fail the test
        // for no modifiers.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        const int key = event->key();
        const bool press = modifiers == Qt::NoModifier &&
                           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
        // Left only folds and Right only unfolds; on a header already in that state the key goes
        // on to the base class.
        const bool fold =
            item.kind == Item::Kind::Header && modifiers == Qt::NoModifier &&
            ((key == Qt::Key_Left && !item.folded) || (key == Qt::Key_Right && item.folded));
        const bool copy = item.kind == Item::Kind::Row && event->matches(QKeySequence::Copy);
        if ((press && (item.kind == Item::Kind::Header || item.kind == Item::Kind::Row)) || fold ||
            copy) {
            // item refers into items_, which the handler may replace, so it isn't read after this
            // call.
            _activate(*current);
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void ResultsList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    if (const QModelIndex current = currentIndex(); current.isValid()) {
        // Selected, as every move of the current item selects it.
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
        scrollTo(current);
        // The widget announces its own focus once this handler has returned,
        // and a screen reader would then read "Results" and not the item the
        // keys act on: announce the current item after that.
        QMetaObject::invokeMethod(
            this, [this] { _announce_current(); }, Qt::QueuedConnection);
    }
}

void ResultsList::_announce_current() {
    const auto current = current_item();
    // The call was queued, so by now focus may have moved on or the items may have gone.
    if (!hasFocus() || !current) {
        return;
    }
    QAccessibleEvent focus(this, QAccessible::Focus);
    // The accessible child number is the item's row, counted from 0.
    focus.setChild(static_cast<int>(*current));
    QAccessible::updateAccessibility(&focus);
}

void ResultsList::_set_hovered(std::optional<std::size_t> row) {
    if (row == hovered_) {
        return;
    }
    const auto old = hovered_;
    // Stored before the handlers run, so that the old row is reported as left first and a handler
    // that asks finds the new state.
    hovered_ = row;
    if (old && on_hover) {
        on_hover(*old, false);
    }
    if (row && on_hover) {
        on_hover(*row, true);
    }
}

// Works out the hover from a viewport position. Only rows count: over a header or a gap the
// hovered row is cleared, and with it the lit button.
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
    // The base class isn't called, so dragging with the button held doesn't select items on the
    // way.
    _pointer_at(event->position().toPoint());
}

void ResultsList::contextMenuEvent(QContextMenuEvent* event) {
    std::optional<std::size_t> item;
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        item = _item_at(_to_list(event->pos()));
    } else if ((item = current_item())) {
        // Opened from the keyboard, the menu has no pointer to go by: it appears over the current
        // item, 20 pixels in and halfway down.
        const QRect rect = item_rect(*item).translated(0, -scroll_position());
        global = viewport()->mapToGlobal(rect.topLeft() + QPoint(20, rect.height() / 2));
    }
    if (item && on_context_menu) {
        // Made current first, so the item the menu is about is also the one highlighted.
        set_current_item(*item);
        on_context_menu(*item, global);
        event->accept();
    }
}

// A header acts on the press itself, while a Copy button is only remembered here and acts on its
// release. Any other press just moves the current item.
void ResultsList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint p = _to_list(event->position().toPoint());
    const auto item = _item_at(p);
    if (!item) {
        return;
    }
    const bool on_button =
        items_[*item].kind == Item::Kind::Row && copy_button_rect(*item).contains(p);
    set_current_item(*item);
    if (items_[*item].kind == Item::Kind::Header) {
        // Last use of the index, because folding may replace the items.
        _activate(*item);
    } else if (on_button) {
        button_pressed_ = item;
        viewport()->update();
    }
}

void ResultsList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !button_pressed_) {
        return;
    }
    const std::size_t pressed = *button_pressed_;
    // Cleared before _activate, whose handler may replace the items. The saved index is valid up
    // to then, as set_items drops any pending press.
    button_pressed_.reset();
    viewport()->update();
    // A button fires when released over itself, as push buttons do.
    if (copy_button_rect(pressed).contains(_to_list(event->position().toPoint()))) {
        _activate(pressed);
    }
}

void ResultsList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press, as for any widget: a header folds and unfolds again.
    mousePressEvent(event);
}

void ResultsList::wheelEvent(QWheelEvent* event) {
    if (on_wheel) {
        on_wheel(event->angleDelta(), event->pixelDelta());
    }
    // Accepted with or without a handler, and never passed to the base class: the wheel scrolls
    // this list only if on_wheel does so.
    event->accept();
}

bool ResultsList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave) {
        // No move event follows once the pointer is outside, so the hover has to end here. A
        // pressed button is kept, so coming back and releasing over it still copies.
        _set_hovered(std::nullopt);
        if (button_hovered_) {
            button_hovered_.reset();
            viewport()->update();
        }
    }
    return QListView::viewportEvent(event);
}

} // namespace quorvane::gui

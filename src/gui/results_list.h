#pragma once
// ResultsList: the scrollable list of the results view, drawn rather than
// built from one widget per entry, so that re-filtering ten thousand entries
// costs a layout pass and not ten thousand widgets.
//
// The list shows items of four kinds: the red messages of a failed scan,
// section headers, the "(none)" placeholder and entry rows, each row with a
// "Copy" button at its right end. Items carry the colours they were drawn
// with; the "(none)" text, the background behind the items and the "Copy"
// buttons follow the palette current when they are painted, like the themed
// widgets they stand for. Rows within a section sit in a box with a 1 px
// border. The list is as wide as its widest item asks for (entry texts wrap at
// 520 px); a narrower view cuts it off at the right edge.
//
// The list reports the pointer and the buttons to its owner through the
// callbacks; it decides nothing itself. User-interface thread only.

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/app_commands.h"

namespace quorvane::gui {

class ResultsList : public QAbstractScrollArea {
public:
    static constexpr int WRAP_WIDTH = 520;

    struct Item {
        enum class Kind { Error, Header, None, Row };
        // The {} initialisers let items name only the fields they set.
        Kind kind = Kind::Row;
        QString text{};      // as shown ("▼ A Records" for a header)
        std::string key{};   // the section's key (headers and rows)
        std::string entry{}; // a row's entry, what "Copy" copies
        QColor background{}; // the colour the item was drawn with
        QColor foreground{};
        QColor border{}; // a row's box border
        int number = 0;  // a row's number within its section
        bool first_in_box = false;
        bool last_in_box = false;
    };

    ResultsList(AppCommands& app, QWidget* parent);

    // Replaces every item. Hover and pressed states end with the old items; the
    // scroll position stays, within the new height.
    void set_items(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }

    // A row's current background (its drawn colour, or what the owner set while
    // the pointer is over it).
    QColor row_color(std::size_t index) const { return shown_[index]; }
    void set_row_color(std::size_t index, const QColor& color);

    // Geometry in list coordinates (0, 0 is the top-left corner of the list).
    QRect item_rect(std::size_t index) const;
    QRect copy_button_rect(std::size_t index) const;
    int content_width() const { return content_width_; }
    int content_height() const { return content_height_; }
    // The list coordinate shown at the top of the view.
    int scroll_position() const;
    // Scrolls by steps units (negative: up); a unit is a tenth of the view's
    // height.
    void scroll_units(int steps);

    void set_background(const QColor& color);

    std::function<void(const std::string& key)> on_header_pressed;
    std::function<void(const std::string& entry)> on_copy;
    std::function<void(std::size_t row, bool entering)> on_hover;
    std::function<void(int delta)> on_wheel;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Layout {
        int top = 0; // of the item itself, below its space
        int height = 0;
    };

    void _relayout();
    void _update_scrollbar();
    QSize _text_size(const QString& text, const QFont& font, int wrap_width);
    std::optional<std::size_t> _item_at(const QPoint& list_point) const;
    void _set_hovered(std::optional<std::size_t> row);
    void _pointer_at(const QPoint& view_point);
    QPoint _to_list(const QPoint& view_point) const;

    AppCommands& app_;
    std::vector<Item> items_;
    std::vector<QColor> shown_;
    std::vector<Layout> layout_;
    int content_width_ = 0;
    int content_height_ = 0;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> button_hovered_;
    std::optional<std::size_t> button_pressed_;
    QColor background_;
    QFont row_font_;
    QFont header_font_;
    QFont error_font_;
    // Measured entry sizes; the fonts never change, so the sizes stay true.
    QHash<QString, QSize> row_text_sizes_;
    int button_width_ = 0;
    int button_height_ = 0;
};

} // namespace quorvane::gui

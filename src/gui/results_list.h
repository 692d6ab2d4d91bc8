#pragma once
// ResultsList: the scrollable list of the results view, an item view over a
// flat model that serves each item's parts by role, painted from those roles
// by a delegate in the bands the list lays out, so that re-filtering ten
// thousand entries costs one layout pass and not ten thousand widgets, while
// the keyboard, the current item and the accessibility tree come from Qt's
// item views.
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
// Keyboard: the list is a focus stop. Up/Down, Home/End and PageUp/PageDown
// move the current item over every item; Space or Enter on a header, and Left
// on an unfolded or Right on a folded one, report the header as pressed;
// Space, Enter or Ctrl+C on a row report its "Copy". The current item has a
// focus frame while the list has the focus, and the view scrolls to keep it
// visible. Coming into the list selects the current item and announces it as
// the focus, after the list's own announcement. When the items are replaced, the current item stays
// on the same item when it is still shown, else on the nearest one that is.
//
// Assistive technology sees the list as a list whose children are the items,
// named as drawn; headers are expandable and expanded or collapsed; rows offer
// a "Copy" action (results_list_accessible.h).
//
// The list reports the pointer, the keys and the buttons to its owner through
// the callbacks; it decides nothing itself. User-interface thread only.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/app_commands.h"

class QAbstractListModel;

namespace quorvane::gui {

class ResultsListAccessible;

class ResultsList : public QListView {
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
        // Where the item stands in its section, whatever the filter keeps: 0
        // the header, 1 "(none)", 2 + n the section's n-th entry; an error
        // message's number. Finds the current item again after a re-filter.
        int place = 0;
        bool folded = false; // a header's section is folded
    };

    ResultsList(AppCommands& app, QWidget* parent);
    ~ResultsList() override;

    // Replaces every item. Hover and pressed states end with the old items;
    // the scroll position stays, within the new height; the current item
    // stays on its item or moves to the nearest one shown.
    void set_items(std::vector<Item> items);
    const std::vector<Item>& items() const { return items_; }
    // The index of the current item, if any.
    std::optional<std::size_t> current_item() const;
    void set_current_item(std::size_t index);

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
    // Scrolls by pixels (negative: up).
    void scroll_pixels(int pixels);

    void set_background(const QColor& color);
    // Drawn in place of the rows while there are none.
    QString empty_hint;

    std::function<void(const std::string& key)> on_header_pressed;
    std::function<void(const std::string& entry)> on_copy;
    // The context menu asked for over an item (the right button, the Menu
    // key or Shift+F10 on the current one), at a global position.
    std::function<void(std::size_t item, const QPoint& global)> on_context_menu;
    std::function<void(std::size_t row, bool entering)> on_hover;
    // The wheel's angle delta (120 a notch) and, from devices that give one,
    // its pixel delta; positive upward.
    std::function<void(const QPoint& angle_delta, const QPoint& pixel_delta)> on_wheel;

    // The roles its model serves beside the text (Qt::DisplayRole), the
    // colours (Qt::BackgroundRole: a row's current one, Qt::ForegroundRole)
    // and the place (PlaceRole); the delegate paints from them.
    enum Role {
        KindRole = Qt::UserRole + 1, // int of Item::Kind
        BorderRole,                  // QColor: a row's box border
        BoxEdgesRole,                // int: 1 the box's first row, 2 its last
        CopyLitRole,                 // bool: the row's "Copy" under the pointer or pressed
        PlaceRole,                   // int: Item::place
    };

    // What the delegate and the accessibility interfaces ask: an item's band
    // (its size; the view places it), the item's and its "Copy" button's
    // rectangles within the band the view gives it, whether its "Copy" is
    // under the pointer or pressed, the height of a row's
    // text, the fonts and the palette current now.
    QSize _band_size(std::size_t index) const;
    QRect _item_rect_in(const QRect& band, std::size_t index) const;
    QRect _copy_button_rect_in(const QRect& band, std::size_t index) const;
    bool _copy_button_lit(std::size_t index) const;
    int _row_text_height(const QString& text) const;
    const QFont& _font(Item::Kind kind) const;
    const Palette& _palette() const { return app_.palette(); }
    // Reports "Copy" of a row or the press of a header, as the pointer does.
    void _activate(std::size_t index);
    void _set_accessible(ResultsListAccessible* accessible) { accessible_ = accessible; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Layout {
        int band_top = 0; // of the band the item takes, space above included
        int band_height = 0;
        int top = 0; // of the item itself, below its space
        int height = 0;
    };

    void _relayout();
    QSize _text_size(const QString& text, const QFont& font, int wrap_width) const;
    std::optional<std::size_t> _item_at(const QPoint& list_point) const;
    void _set_hovered(std::optional<std::size_t> row);
    void _pointer_at(const QPoint& view_point);
    QPoint _to_list(const QPoint& view_point) const;
    std::optional<std::size_t> _nearest(const Item& old) const;
    // Tells assistive technology that the current item has the focus.
    void _announce_current();

    AppCommands& app_;
    QAbstractListModel* model_;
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
    mutable QHash<QString, QSize> row_text_sizes_;
    int button_width_ = 0;
    int button_height_ = 0;
    ResultsListAccessible* accessible_ = nullptr;
};

} // namespace quorvane::gui

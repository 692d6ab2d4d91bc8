#pragma once
// PictureView: one picture (pictures/picture.h) drawn in the current palette,
// its nodes reachable by keyboard: Tab and the arrow keys move the focus from
// node to node (Tab past the last leaves the picture), Home and End go to the
// first and last, Enter or Space activates the focused node. The focused node
// carries a focus mark and, like a node under the mouse, shows its state and
// reason in a tooltip and in the panel's caption.
//
// PicturePanel: the picture in a scrolling area, its caption, and the
// buttons that save it as PNG or SVG.
//
// A screen reader reads the picture as a list named by its title, described
// by the whole picture in words, whose items are its nodes, each named by its
// title, state and reason and described by its links
// (pictures/picture_accessible.h).

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>
#include <functional>

#include "gui/app_commands.h"
#include "gui/pictures/picture.h"

namespace quorvane::gui::pictures {

class PictureAccessible;

class PictureView : public QWidget {
public:
    PictureView(QWidget* parent, AppCommands& app);
    ~PictureView() override;

    void set_picture(Picture picture);
    const Picture& picture() const { return picture_; }

    // The focused node, -1 for none; moving it tells the caption, the
    // tooltip and assistive technology.
    int focused() const { return focused_; }
    void set_focused(int node);

    // Called with the node whose focus changed, and with a node activated
    // (Enter, Space, a double click).
    std::function<void(int)> on_focus;
    std::function<void(int)> on_activate;

    // The node at a point of the widget, -1 for none.
    int node_at(const QPointF& point) const;

    QSize sizeHint() const override;

    void _set_accessible(PictureAccessible* accessible) { accessible_ = accessible; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _show_tip(int node, const QPoint& global);

    AppCommands& app_;
    Picture picture_;
    int focused_ = -1;
    PictureAccessible* accessible_ = nullptr;
};

class PicturePanel : public QFrame {
public:
    PicturePanel(QWidget* parent, AppCommands& app);

    // Shows a picture; file_stem names the files it suggests ("example.test-chain").
    void show_picture(Picture picture, const QString& file_stem);
    void clear();
    bool has_picture() const { return !view->picture().nodes.empty(); }

    // Writes the picture shown, in the palette current now. False when it
    // could not be written (nothing shown, or the file not writable).
    bool save_png(const QString& path) const;
    bool save_svg(const QString& path) const;

    void apply_palette(const Palette& theme);

    // Asks where to save: a dialog title, a suggested file name and a filter;
    // empty: cancelled. By default the platform's save dialog.
    std::function<QString(const QString&, const QString&, const QString&)> ask_path;
    // Told of every file saved or not saved, with its path, for a status line.
    std::function<void(const QString&)> on_saved;

    QLabel* title;
    QPushButton* png_button;
    QPushButton* svg_button;
    QScrollArea* area;
    PictureView* view;
    QLabel* caption;

private:
    void _save(bool png);
    void _show_caption(int node);
    void _reveal_emphasised();

    AppCommands& app_;
    QString file_stem_;
};

} // namespace quorvane::gui::pictures

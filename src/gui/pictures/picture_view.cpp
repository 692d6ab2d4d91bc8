/*
 * Draws a picture of nodes in a widget and wraps that widget in a panel that scrolls, captions and
 * saves it. Keyboard, mouse press and focus events all end in set_focused, which repaints, scrolls
 * the node into view, tells assistive technology and calls on_focus; the panel hooks that callback
 * to fill its caption. The view owns the current Picture, and the panel reads it back through
 * picture() for captions, saving and has_picture. Node numbers are indexes into that picture's
 * node list, so they mean nothing once set_picture has replaced it.
 */
#include "gui/pictures/picture_view.h"

#include <QDir>
#include <QFileDialog>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "gui/pictures/picture_accessible.h"
#include "gui/widget_style.h"

namespace quorvane::gui::pictures {

namespace {

// One line for the node's own text, then one for each text link_texts gives; a node without link
// texts gets a single line.
QString tip_text(const Picture& picture, int node) {
    QStringList lines{node_text(picture, node)};
    lines << link_texts(picture, node);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// ---- the view ----------------------------------------------------------------------

PictureView::PictureView(QWidget* parent, AppCommands& app) : QWidget(parent), app_(app) {
    install_picture_accessibility();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Picture"));
}

// The accessible object keeps its own life apart from the widget, so it is told here, while the
// view's members still exist. The pointer is null until one has registered through
// _set_accessible.
PictureView::~PictureView() {
    if (accessible_ != nullptr) {
        accessible_->view_gone();
    }
}

// Replaces the whole picture and drops the focus to -1 without calling on_focus, so whoever shows
// a caption has to reset it, as show_picture does. An empty picture is allowed: key presses and
// Tab then fall through to QWidget.
void PictureView::set_picture(Picture picture) {
    // Must come before the picture is replaced: the accessible children stand for nodes of the old
    // picture, and their indexes may not exist in the new one.
    if (accessible_ != nullptr) {
        accessible_->children_gone();
    }
    picture_ = std::move(picture);
    focused_ = -1;
    setAccessibleName(picture_.title);
    setAccessibleDescription(description(picture_));
    // Whole pixels that hold all of the plane.
    setFixedSize(static_cast<int>(std::ceil(picture_.size.width())),
                 static_cast<int>(std::ceil(picture_.size.height())));
    updateGeometry();
    update();
}

QSize PictureView::sizeHint() const {
    return picture_.size.toSize();
}

// Compares the point with the node rectangles directly, since the picture is painted from the
// widget's origin without scaling. Where rectangles overlap, the node earlier in the list wins.
int PictureView::node_at(const QPointF& point) const {
    for (std::size_t i = 0; i < picture_.nodes.size(); ++i) {
        if (picture_.nodes[i].rect.contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Numbers outside -1 to count - 1 are ignored, and so is the node already focused, which keeps
// repeated calls from sending repeated events. Passing -1 clears the focus: it repaints and calls
// on_focus(-1), but scrolls nothing and shows no tooltip.
void PictureView::set_focused(int node) {
    if (node < -1 || node >= static_cast<int>(picture_.nodes.size()) || node == focused_) {
        return;
    }
    focused_ = node;
    update();
    if (node >= 0) {
        const QRect rect = picture_.nodes[static_cast<std::size_t>(node)].rect.toAlignedRect();
        // The scrolling area around the picture brings the node into view.
        if (auto* area = qobject_cast<QScrollArea*>(parentWidget() ? parentWidget()->parentWidget()
                                                                   : nullptr)) {
            // ensureVisible takes a point and margins, so the node's centre with half its size
            // plus 12 pixels asks for the whole node and a border. A node 100 by 40 gives margins
            // of 62 and 32. The area is found two parents up because QScrollArea puts its widget
            // inside a viewport.
            area->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 12,
                                rect.height() / 2 + 12);
        }
        // Without keyboard focus no tooltip pops up, so a call from code does not raise one over a
        // window the user is not working in.
        if (hasFocus()) {
            _show_tip(node, mapToGlobal(rect.bottomLeft()));
        }
        // Building the interfaces is worth it only while assistive technology listens. The event
        // names the child interface, not the view, so that the reader announces the node itself;
        // this relies on child(node) using the same index as the node list.
        if (QAccessible::isActive()) {
            if (QAccessibleInterface* self = QAccessible::queryAccessibleInterface(this)) {
                if (QAccessibleInterface* child = self->child(node)) {
                    QAccessibleEvent event(child, QAccessible::Focus);
                    QAccessible::updateAccessibility(&event);
                }
            }
        }
    }
    if (on_focus) {
        on_focus(node);
    }
}

void PictureView::_show_tip(int node, const QPoint& global) {
    QToolTip::showText(global, tip_text(picture_, node), this);
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), plane_fill(app_.palette()));
    // The focus mark is drawn only while the widget has keyboard focus. focused_ itself survives
    // losing it, which is why both focus events ask for a repaint.
    paint(painter, picture_, app_.palette(), hasFocus() ? focused_ : -1);
}

void PictureView::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(picture_.nodes.size());
    if (count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The arrows stop at the ends instead of wrapping. With nothing focused, focused_ is -1,
        // so Right gives node 0, and Left gives max(-2, 0), also node 0.
        set_focused(std::min(focused_ + 1, count - 1));
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        set_focused(std::max(focused_ - 1, 0));
        return;
    case Qt::Key_Home:
        set_focused(0);
        return;
    case Qt::Key_End:
        set_focused(count - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter or Space with no node focused does nothing, but the key still counts as handled
        // and does not reach the parent.
        if (focused_ >= 0 && on_activate) {
            on_activate(focused_);
        }
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

bool PictureView::focusNextPrevChild(bool next) {
    // Tab walks the nodes; past either end it leaves the picture.
    const int count = static_cast<int>(picture_.nodes.size());
    const int to = focused_ + (next ? 1 : -1);
    // Returning true keeps the focus in this widget. With three nodes and node 2 focused, Tab
    // gives 3, which is out of range, so QWidget moves on to the next widget; Shift+Tab from node
    // 0 gives -1 and leaves the same way.
    if (hasFocus() && to >= 0 && to < count) {
        set_focused(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void PictureView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!picture_.nodes.empty()) {
        // The side the focus comes from decides the node: Shift+Tab enters at the last, Tab at the
        // first. For other reasons, such as the window becoming active again, the node focused
        // before is kept, and node 0 is taken only when there was none.
        if (event->reason() == Qt::BacktabFocusReason) {
            set_focused(static_cast<int>(picture_.nodes.size()) - 1);
        } else if (event->reason() == Qt::TabFocusReason || focused_ < 0) {
            set_focused(0);
        }
    }
    update();
}

void PictureView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    // A press on empty ground still takes the keyboard focus but leaves the focused node alone,
    // unless there was none, when focusInEvent picks node 0.
    const int node = node_at(event->position());
    setFocus(Qt::MouseFocusReason);
    if (node >= 0) {
        set_focused(node);
    }
    QWidget::mousePressEvent(event);
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int node = node_at(event->position());
    if (node >= 0 && on_activate) {
        on_activate(node);
    }
}

// Tooltips are answered here because their text depends on the node under the mouse, not on the
// widget. Over empty ground the old tip is hidden, and true is returned either way so that QWidget
// does not handle the event too.
bool PictureView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int node = node_at(help->pos());
        if (node >= 0) {
            _show_tip(node, help->globalPos());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- the panel ---------------------------------------------------------------------

PicturePanel::PicturePanel(QWidget* parent, AppCommands& app)
    : QFrame(parent), title(new QLabel(this)),
      png_button(new QPushButton(QStringLiteral("Save PNG\u2026"), this)),
      svg_button(new QPushButton(QStringLiteral("Save SVG\u2026"), this)),
      area(new QScrollArea(this)), view(new PictureView(nullptr, app)), caption(new QLabel(this)),
      app_(app) {
    set_style_name(this, "TFrame");
    title->setFont(ui_font(10, true));
    set_style_name(png_button, "W11.TButton");
    set_style_name(svg_button, "W11.TButton");
    png_button->setToolTip(QStringLiteral("Save the picture as a PNG image"));
    svg_button->setToolTip(QStringLiteral("Save the picture as an SVG drawing"));
    png_button->setAccessibleName(QStringLiteral("Save picture as PNG"));
    svg_button->setAccessibleName(QStringLiteral("Save picture as SVG"));
    // The view is created without a parent; setWidget makes the area its owner and places it in
    // the viewport, the nesting set_focused counts on.
    area->setWidget(view);
    // The view fixes its own size from the picture, so the area must scroll it, not stretch it.
    area->setWidgetResizable(false);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus); // Tab goes straight to the picture's nodes
    set_style_name(area->verticalScrollBar(), "TScrollbar");
    set_style_name(area->horizontalScrollBar(), "TScrollbar");
    area->setAccessibleName(QStringLiteral("Picture area"));
    caption->setWordWrap(true);
    caption->setTextFormat(Qt::PlainText);
    caption->setTextInteractionFlags(Qt::TextSelectableByMouse);
    caption->setFont(ui_font(9));
    caption->setAccessibleName(QStringLiteral("Picture node"));
    caption->setMinimumHeight(caption->fontMetrics().height() * 2);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(title, 1);
    head->addWidget(png_button);
    head->addWidget(svg_button);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(head);
    layout->addWidget(area, 1);
    layout->addWidget(caption);

    // A replaceable function, so that a caller can answer with a path without a dialog opening. It
    // must stay callable, since _save calls it unchecked.
    ask_path = [this](const QString& dialog_title, const QString& suggested,
                      const QString& filter) {
        return QFileDialog::getSaveFileName(this, dialog_title, suggested, filter);
    };
    QObject::connect(png_button, &QPushButton::clicked, this, [this] { _save(true); });
    QObject::connect(svg_button, &QPushButton::clicked, this, [this] { _save(false); });
    view->on_focus = [this](int node) { _show_caption(node); };
    apply_palette(app.palette());
    hide();
}

void PicturePanel::show_picture(Picture picture, const QString& file_stem) {
    // The kind is read before the picture is moved into the view; after the move its contents can
    // no longer be relied on.
    file_stem_ = file_stem;
    title->setText(picture.kind);
    view->set_picture(std::move(picture));
    caption->setText(QStringLiteral("Tab or the arrow keys move over the picture; hover or focus a "
                                    "node for its state and reason."));
    apply_palette(app_.palette());
    show();
    area->ensureVisible(0, 0);
    _reveal_emphasised();
}

void PicturePanel::_reveal_emphasised() {
    // Where the chain breaks or the walk errs is what the reader came for:
    // once the area has its size, the first such node is scrolled into view.
    QTimer::singleShot(0, this, [this] {
        for (const Node& node : view->picture().nodes) {
            if (node.emphasised) {
                const QRect rect = node.rect.toAlignedRect();
                area->ensureVisible(rect.center().x(), rect.center().y(), rect.width() / 2 + 24,
                                    rect.height() / 2 + 24);
                return;
            }
        }
    });
}

void PicturePanel::clear() {
    // Emptying the picture, not just hiding the panel, makes has_picture false, so that a later
    // save writes nothing.
    view->set_picture({});
    hide();
}

// Also called with -1 when the focus is cleared; the caption then keeps its last text.
void PicturePanel::_show_caption(int node) {
    if (node < 0) {
        return;
    }
    QStringList lines{node_text(view->picture(), node)};
    lines << link_texts(view->picture(), node);
    caption->setText(lines.join(QLatin1Char('\n')));
}

bool PicturePanel::save_png(const QString& path) const {
    return has_picture() && pictures::save_png(view->picture(), app_.palette(), path, 2.0);
}

bool PicturePanel::save_svg(const QString& path) const {
    return has_picture() && pictures::save_svg(view->picture(), app_.palette(), path);
}

void PicturePanel::_save(bool png) {
    if (!has_picture()) {
        return;
    }
    const QString suffix = png ? QStringLiteral(".png") : QStringLiteral(".svg");
    const QString path = ask_path(
        png ? QStringLiteral("Save Picture as PNG") : QStringLiteral("Save Picture as SVG"),
        QDir::current().filePath(file_stem_ + suffix),
        png ? QStringLiteral("PNG images (*.png)") : QStringLiteral("SVG drawings (*.svg)"));
    if (path.isEmpty()) {
        return;
    }
    // The suffix is added unless the name already ends in it, in either case: "chain.PNG" is kept,
    // "chain" becomes "chain.png", and "chain.svg" saved as PNG becomes "chain.svg.png".
    const QString target = path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
    const bool saved = png ? save_png(target) : save_svg(target);
    if (on_saved) {
        on_saved(saved ? QStringLiteral("Picture saved to ") + target
                       : QStringLiteral("The picture could not be saved to ") + target);
    }
}

void PicturePanel::apply_palette(const Palette& theme) {
    set_plain_colors(title, "QLabel", theme.bg, theme.fg);
    set_plain_colors(caption, "QLabel", theme.bg, theme.fg);
    set_plain_colors(area, "QScrollArea", theme.bg, {}, QStringLiteral(" border: none;"));
    set_plain_colors(area->viewport(), "QWidget", theme.bg);
    // The view reads the palette from app_ each time it paints, so a repaint is enough for it,
    // while the labels and the area need their colours set again.
    view->update();
}

} // namespace quorvane::gui::pictures

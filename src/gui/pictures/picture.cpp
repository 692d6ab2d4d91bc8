/*
 * Draws a laid-out picture with a QPainter and puts the same data into words. paint() is the one
 * drawing path: plane, title and summary, then bands, links and nodes, and both save functions run
 * it on a painter of their own. The geometry arrives finished in the picture's rects, so nothing
 * here moves a node to make room for its text. description() builds on node_text() and is also
 * stored inside the SVG. Links refer to nodes by index and are followed without a range check, so
 * a layout must add links only between nodes that exist.
 */
#include "gui/pictures/picture.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>
#include <QSvgGenerator>
#include <cmath>

#include "gui/grade_colors.h"
#include "gui/widget_style.h"

namespace quorvane::gui::pictures {

namespace {

constexpr double PADDING = 8.0;
constexpr double ARROW = 7.0;

// The point on rect's border where a line from its centre towards target
// leaves it.
QPointF border_point(const QRectF& rect, const QPointF& target) {
    const QPointF c = rect.center();
    const double dx = target.x() - c.x();
    const double dy = target.y() - c.y();
    if (dx == 0.0 && dy == 0.0) {
        return c;
    }
    // How far the centre-to-target vector must be scaled to reach a vertical side (sx) or a
    // horizontal one (sy); the smaller is the side met first. A zero component never reaches its
    // side, hence the huge factor. For a 100 by 40 rect centred on (0, 0) and target (100, 20), sx
    // is 0.5 and sy is 1, so the point is (50, 10).
    const double sx = dx == 0.0 ? 1e9 : (rect.width() / 2) / std::abs(dx);
    const double sy = dy == 0.0 ? 1e9 : (rect.height() / 2) / std::abs(dy);
    const double s = std::min(sx, sy);
    return {c.x() + dx * s, c.y() + dy * s};
}

void arrow_head(QPainter& painter, const QPointF& tip, const QPointF& from, const QColor& colour) {
    // Only the direction from from to tip counts, not the distance. Both back corners lie ARROW
    // units from the tip, turned 0.45 radians (about 26 degrees) to either side: tip (100, 50)
    // reached from (60, 50) puts them near (93.7, 53) and (93.7, 47).
    const double angle = std::atan2(tip.y() - from.y(), tip.x() - from.x());
    QPolygonF head;
    head << tip
         << QPointF(tip.x() - ARROW * std::cos(angle - 0.45),
                    tip.y() - ARROW * std::sin(angle - 0.45))
         << QPointF(tip.x() - ARROW * std::cos(angle + 0.45),
                    tip.y() - ARROW * std::sin(angle + 0.45));
    // The link's own pen and brush come back after the borderless fill.
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(head);
    painter.restore();
}

void paint_link(QPainter& painter, const Picture& picture, const Link& link,
                const Palette& palette) {
    const QRectF from = picture.nodes[static_cast<std::size_t>(link.from)].rect;
    const QRectF to = picture.nodes[static_cast<std::size_t>(link.to)].rect;
    const QColor colour = tone_colour(link.tone, palette);
    QPen pen(colour, 1.5);
    if (link.dashed) {
        pen.setStyle(Qt::DashLine);
    }
    painter.setPen(pen);
    // The brush still holds a fill from earlier drawing, and drawPath would fill the area under an
    // open curve with it.
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    // Each route below sets the end point, the point the arrow head is aimed from, and the label's
    // centre. before follows the path's last stretch, so that the head lines up with the line it
    // ends.
    QPointF tip;
    QPointF before;
    QPointF label_at;
    // Tested first because a node has no direction to itself: in the last branch both border
    // points would fall on its centre and nothing would show.
    if (link.from == link.to) {
        // A key that signs its own set: a loop on its right.
        const QPointF start(from.right(), from.center().y() - 6);
        tip = QPointF(from.right(), from.center().y() + 6);
        path.moveTo(start);
        path.cubicTo(start + QPointF(28, -14), tip + QPointF(28, 14), tip);
        before = tip + QPointF(10, 6);
        label_at = QPointF(from.right() + 24, from.center().y());
    } else if (link.elbow) {
        // Down from 14 units inside the left edge, then across. With from's left at 0 and bottom
        // at 40, and to's left at 30 and middle at 70, the line runs (14, 40), (14, 70), (30, 70).
        const QPointF start(from.left() + 14, from.bottom());
        tip = QPointF(to.left(), to.center().y());
        path.moveTo(start);
        path.lineTo(start.x(), tip.y());
        path.lineTo(tip);
        before = QPointF(start.x(), tip.y());
        // A null point keeps the label from being drawn below; the label is still read out by
        // link_texts() and description().
        label_at = QPointF();
    } else if (to.left() >= from.right() || to.right() <= from.left()) {
        // Side by side: out of one side, into the facing one.
        const bool right = to.left() >= from.right();
        const QPointF start(right ? from.right() : from.left(), from.center().y());
        tip = QPointF(right ? to.left() : to.right(), to.center().y());
        // Both control points share the halfway x, so the curve leaves and arrives level. From
        // (100, 20) to (200, 80) they are (150, 20) and (150, 80), and the label sits at (150,
        // 50).
        const double mx = (start.x() + tip.x()) / 2;
        path.moveTo(start);
        path.cubicTo(QPointF(mx, start.y()), QPointF(mx, tip.y()), tip);
        before = QPointF(mx, tip.y());
        label_at = (start + tip) / 2;
    } else {
        // Here the two rects overlap horizontally, as when one stands above the other, so the link
        // runs between the borders along the line of centres.
        const QPointF start = border_point(from, to.center());
        tip = border_point(to, from.center());
        path.moveTo(start);
        // An offset of one unit or less in either direction gets a straight line. Otherwise the
        // control points share the halfway y and the curve ends vertically: (50, 40) to (80, 100)
        // bends at y 70 and the head points straight down.
        if (std::abs(tip.y() - start.y()) > 1.0 && std::abs(tip.x() - start.x()) > 1.0) {
            const double my = (start.y() + tip.y()) / 2;
            path.cubicTo(QPointF(start.x(), my), QPointF(tip.x(), my), tip);
            before = QPointF(tip.x(), my);
        } else {
            path.lineTo(tip);
            before = start;
        }
        label_at = (start + tip) / 2;
    }
    painter.drawPath(path);
    arrow_head(painter, tip, before, colour);
    if (!link.label.isEmpty() && !label_at.isNull()) {
        painter.setFont(detail_font());
        const QFontMetricsF metrics(detail_font());
        // The measured box is relative to a text baseline, so only its size is of use and
        // moveCenter() gives it a place. Filling it first keeps the line from running through the
        // letters.
        QRectF box = metrics.boundingRect(link.label).adjusted(-3, -1, 3, 1);
        box.moveCenter(label_at);
        painter.fillRect(box, plane_fill(palette));
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignCenter, link.label);
    }
}

void paint_node(QPainter& painter, const Node& node, const Palette& palette, bool focused) {
    const QColor colour = tone_colour(node.tone, palette);
    painter.setPen(QPen(colour, node.emphasised ? 3.0 : 1.5));
    painter.setBrush(node_fill(palette));
    painter.drawRoundedRect(node.rect, 6, 6);
    const QFontMetricsF title_metrics(title_font());
    const QFontMetricsF detail_metrics(detail_font());
    // Up to three lines are stacked from the top of this box, and an empty detail lets the state
    // move up. The layout must have sized the rect with the same two fonts, since the rect does
    // not grow here.
    const QRectF inner = node.rect.adjusted(PADDING, PADDING / 2, -PADDING, -PADDING / 2);
    double y = inner.top();
    painter.setFont(title_font());
    painter.setPen(colour);
    // Eliding in the middle keeps both the start and the end of a long name; the detail below
    // gives up its end instead.
    painter.drawText(QRectF(inner.left(), y, inner.width(), title_metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     title_metrics.elidedText(node.title, Qt::ElideMiddle, inner.width()));
    y += title_metrics.height();
    if (!node.detail.isEmpty()) {
        painter.setFont(detail_font());
        painter.setPen(qcolor(palette.fg));
        painter.drawText(QRectF(inner.left(), y, inner.width(), detail_metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         detail_metrics.elidedText(node.detail, Qt::ElideRight, inner.width()));
        y += detail_metrics.height();
    }
    if (!node.state.isEmpty()) {
        painter.setFont(detail_font());
        painter.setPen(colour);
        // The state is not elided, so the node's width has to hold it. The reason is not drawn at
        // all and is left to node_text().
        painter.drawText(QRectF(inner.left(), y, inner.width(), detail_metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, node.state);
    }
    if (focused) {
        QPen mark(qcolor(palette.fg), 2.0, Qt::DashLine);
        painter.setPen(mark);
        // With a brush set, the ring would paint over the node just drawn. It reaches about 5
        // units beyond the rect, which the layout's spacing has to allow for.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(node.rect.adjusted(-4, -4, 4, 4), 8, 8);
    }
}

} // namespace

QColor tone_colour(Tone tone, const Palette& palette) {
    const GradeColors& grades = grade_colors(palette);
    switch (tone) {
    case Tone::Good:
        return qcolor(grades.pass);
    case Tone::Caution:
        return qcolor(grades.warn);
    case Tone::Bad:
        return qcolor(grades.fail);
    case Tone::Unknown:
        return qcolor(grades.error);
    // Leaves the switch for the palette's text colour. There is no default case, so compilers that
    // check enum switches can point out a tone added later.
    case Tone::Plain:
        break;
    }
    return qcolor(palette.fg);
}

QColor plane_fill(const Palette& palette) {
    return qcolor(palette.bg);
}
QColor band_fill(const Palette& palette) {
    return qcolor(palette.cell_bg_odd);
}
QColor node_fill(const Palette& palette) {
    return qcolor(palette.text_bg);
}

QFont title_font() {
    return ui_font(9, true);
}
QFont detail_font() {
    return ui_font(8);
}

void paint(QPainter& painter, const Picture& picture, const Palette& palette, int focused) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), picture.size), plane_fill(palette));
    const QFontMetricsF title_metrics(title_font());
    painter.setFont(title_font());
    painter.setPen(qcolor(palette.fg));
    // This overload places the baseline, so the ascent is added to bring the top of the text to
    // 12.
    painter.drawText(QPointF(12, 12 + title_metrics.ascent()), picture.title);
    if (!picture.summary.isEmpty()) {
        painter.setFont(detail_font());
        // The summary wraps within 40 units of height. With a title 15 high the box spans 29 to
        // 69, and a layout must start its bands below that.
        painter.drawText(QRectF(12, 14 + title_metrics.height(), picture.size.width() - 24, 40),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, picture.summary);
    }
    for (const Band& band : picture.bands) {
        const QColor colour = tone_colour(band.tone, palette);
        painter.setPen(QPen(colour, 1.0));
        painter.setBrush(band_fill(palette));
        painter.drawRoundedRect(band.rect, 4, 4);
        painter.setFont(title_font());
        painter.setPen(qcolor(palette.fg));
        const QPointF at(band.rect.left() + PADDING, band.rect.top() + 4 + title_metrics.ascent());
        painter.drawText(at, band.title);
        if (!band.state.isEmpty()) {
            painter.setFont(detail_font());
            painter.setPen(colour);
            painter.drawText(at + QPointF(title_metrics.horizontalAdvance(band.title) + 10, 0),
                             band.state);
        }
    }
    // Links go over the bands but under the nodes, so one that passes a node on its way disappears
    // behind it.
    for (const Link& link : picture.links) {
        paint_link(painter, picture, link, palette);
    }
    for (std::size_t i = 0; i < picture.nodes.size(); ++i) {
        // The default focused of -1 matches no index, so saved files carry no focus mark.
        paint_node(painter, picture.nodes[i], palette, static_cast<int>(i) == focused);
    }
}

QString node_text(const Picture& picture, int node) {
    // Takes any index, including the -1 that stands for no node, and answers with an empty string.
    if (node < 0 || static_cast<std::size_t>(node) >= picture.nodes.size()) {
        return {};
    }
    const Node& n = picture.nodes[static_cast<std::size_t>(node)];
    // Empty parts drop out together with their punctuation. Title "KSK 1", detail "flags 257",
    // state "secure" and reason "the DS names it" give "KSK 1 (flags 257), secure: the DS names
    // it".
    QString text = n.title;
    if (!n.detail.isEmpty()) {
        text += QStringLiteral(" (") + n.detail + QStringLiteral(")");
    }
    if (!n.state.isEmpty()) {
        text += QStringLiteral(", ") + n.state;
    }
    if (!n.reason.isEmpty()) {
        text += QStringLiteral(": ") + n.reason;
    }
    return text;
}

QStringList link_texts(const Picture& picture, int node) {
    QStringList out;
    for (const Link& link : picture.links) {
        // One test covers both ends, so a link from a node to itself is listed once. The text
        // keeps the order from, label, to whichever end was asked about, which tells incoming from
        // outgoing.
        if (link.from != node && link.to != node) {
            continue;
        }
        const QString& from = picture.nodes[static_cast<std::size_t>(link.from)].title;
        const QString& to = picture.nodes[static_cast<std::size_t>(link.to)].title;
        QString text = from + QLatin1Char(' ') + link.label + QLatin1Char(' ') + to;
        if (!link.state.isEmpty()) {
            text += QStringLiteral(", ") + link.state;
        }
        if (!link.reason.isEmpty()) {
            text += QStringLiteral(": ") + link.reason;
        }
        out << text;
    }
    return out;
}

QString description(const Picture& picture) {
    QStringList lines;
    lines << picture.title + QLatin1Char('.');
    if (!picture.summary.isEmpty()) {
        lines << picture.summary;
    }
    for (std::size_t b = 0; b < picture.bands.size(); ++b) {
        const Band& band = picture.bands[b];
        QString head = band.title;
        if (!band.state.isEmpty()) {
            head += QStringLiteral(", ") + band.state;
        }
        if (!band.reason.isEmpty()) {
            head += QStringLiteral(": ") + band.reason;
        }
        lines << head;
        // Goes through all nodes for each band, so nodes need not be stored band by band. A node
        // is listed only if its band is a valid index or negative; the negative ones follow after
        // the last band.
        for (std::size_t n = 0; n < picture.nodes.size(); ++n) {
            if (picture.nodes[n].band == static_cast<int>(b)) {
                lines << QStringLiteral("  ") + node_text(picture, static_cast<int>(n));
            }
        }
    }
    for (std::size_t n = 0; n < picture.nodes.size(); ++n) {
        if (picture.nodes[n].band < 0) {
            lines << node_text(picture, static_cast<int>(n));
        }
    }
    if (!picture.links.empty()) {
        lines << QStringLiteral("Links:");
        for (const Link& link : picture.links) {
            const QString& from = picture.nodes[static_cast<std::size_t>(link.from)].title;
            const QString& to = picture.nodes[static_cast<std::size_t>(link.to)].title;
            // The state is given but not the reason, which link_texts() adds for a single node.
            lines << QStringLiteral("  ") + from + QLatin1Char(' ') + link.label +
                         QLatin1Char(' ') + to +
                         (link.state.isEmpty() ? QString() : QStringLiteral(", ") + link.state);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool save_png(const Picture& picture, const Palette& palette, const QString& path, double scale) {
    // Image and painter are scaled alike, so paint() keeps working in picture units. At scale 2 a
    // 400 by 300 picture becomes 800 by 600 pixels and the title's left edge at 12 lands on pixel
    // 24.
    const QSize size = (picture.size * scale).toSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(plane_fill(palette));
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.scale(scale, scale);
        paint(painter, picture, palette);
    }
    return image.save(path, "PNG");
}

bool save_svg(const Picture& picture, const Palette& palette, const QString& path) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(picture.size.toSize());
    // The view box keeps the picture's exact size in its own units, while the size above is
    // rounded to whole pixels. These settings have to be made before the painter begins.
    generator.setViewBox(QRectF(QPointF(0, 0), picture.size));
    generator.setTitle(picture.title);
    generator.setDescription(description(picture));
    {
        QPainter painter;
        if (!painter.begin(&generator)) {
            return false;
        }
        paint(painter, picture, palette);
        // Ending the painter completes the document, so the check below must come after it.
        painter.end();
    }
    QFile file(path);
    // The generator reports no write error of its own, so success is judged by a file that exists
    // and is not empty.
    return file.exists() && file.size() > 0;
}

} // namespace quorvane::gui::pictures

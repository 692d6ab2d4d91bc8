#include "gui/advanced_tools_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "gui/grade_colors.h"
#include "gui/pictures/evidence_dialog.h"
#include "gui/pictures/report_pictures.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

AdvancedToolsView::AdvancedToolsView(QWidget* parent, AppCommands& app)
    : QFrame(parent), header(new QLabel(QStringLiteral("Advanced DNS Tools"), this)),
      selectors_label(new QLabel(QStringLiteral("Selectors:"), this)),
      selectors_field(new QLineEdit(this)), output_border(new QFrame(this)),
      output_container(new QFrame(output_border)), canvas(new QScrollArea(output_container)),
      scrollbar(canvas->verticalScrollBar()), output_frame(new QFrame),
      report_title(new QLabel(output_container)),
      report_table(new GradedTableView(output_container, app)),
      picture(new pictures::PicturePanel(output_container, app)), app_(app) {
    const Palette& theme = app_.palette();
    set_style_name(this, "TFrame");

    header->setFont(ui_font(11, true));
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setContentsMargins(0, 10, 0, 0); // inner padding: clear of the menu bar
    set_plain_colors(header, "QLabel", theme.bg, theme.fg);

    // Themed, like the results view's filter field.
    set_style_name(selectors_label, "TLabel");
    selectors_label->setFont(ui_font(9));
    selectors_label->setBuddy(selectors_field);
    set_style_name(selectors_field, "TEntry");
    selectors_field->setFont(ui_font(9));
    selectors_field->setPlaceholderText(QStringLiteral("e.g. s2048, 20230601"));
    selectors_field->setAccessibleName(QStringLiteral("DKIM selectors"));
    selectors_field->setAccessibleDescription(
        QStringLiteral("Your own DKIM selectors, separated by commas or spaces; DKIM Scan "
                       "checks them after the nine built-in ones"));
    selectors_field->setToolTip(selectors_field->accessibleDescription());

    set_border_frame_color(output_border, theme.border_color);
    set_plain_colors(output_container, "QFrame", theme.bg);

    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setWidgetResizable(false);
    // Lines are never wrapped; one wider than the area brings a horizontal
    // scrollbar, so the end of a long line (a DKIM key, an SPF verdict with its
    // include chain) can still be read.
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas->setAccessibleName(QStringLiteral("Report"));
    set_style_name(scrollbar, "TScrollbar");
    set_style_name(canvas->horizontalScrollBar(), "TScrollbar");
    set_canvas_background(qcolor(theme.bg));

    set_style_name(output_frame, "Advanced.TFrame");
    auto* lines = new QVBoxLayout(output_frame);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->setSizeConstraint(QLayout::SetFixedSize); // the frame keeps its natural size
    canvas->setWidget(output_frame);
    // The wheel handler sits on the canvas alone; wheel events over the lines
    // reach it because labels pass them on to their parents.
    canvas->viewport()->installEventFilter(this);

    report_title->setFont(ui_font(10, true));
    report_title->setTextFormat(Qt::PlainText);
    report_title->setWordWrap(true);
    report_title->setContentsMargins(0, 0, 0, 8);
    report_title->hide();
    report_table->hide();

    auto* inner = new QVBoxLayout(output_container);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(0);
    inner->addWidget(canvas);
    inner->addWidget(report_title);
    inner->addWidget(report_table, 1);
    inner->addWidget(picture, 2); // a picture takes two thirds of the height
    inner->setStretchFactor(canvas, 1);
    auto* border = new QVBoxLayout(output_border);
    border->setContentsMargins(2, 2, 2, 2);
    border->addWidget(output_container);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addSpacing(6);
    auto* selectors = new QHBoxLayout;
    selectors->setSpacing(6);
    selectors->addWidget(selectors_label);
    selectors->addWidget(selectors_field, 1);
    layout->addLayout(selectors);
    layout->addSpacing(12);
    layout->addWidget(output_border, 1);
}

void AdvancedToolsView::apply_palette(const Palette& theme) {
    set_style_name(this, "Advanced.TFrame");
    set_plain_colors(header, "QLabel", theme.bg, theme.fg);
    set_border_frame_color(output_border, theme.border_color);
    set_plain_colors(output_container, "QFrame", theme.bg);
    set_canvas_background(qcolor(theme.bg));
    picture->apply_palette(theme);
}

void AdvancedToolsView::show_picture(const GradedReport& report) {
    std::optional<pictures::Picture> drawn = pictures::picture_of(report);
    if (!drawn || drawn->nodes.empty()) { // a walk that got nowhere draws nothing
        pictured_.reset();
        picture->clear();
        return;
    }
    pictured_ = std::make_shared<const GradedReport>(report);
    picture->view->on_activate = [this, shown = pictured_](int node) {
        const auto* health = pictures::health_of(*shown);
        const auto& nodes = picture->view->picture().nodes;
        if (health == nullptr || node < 0 || static_cast<std::size_t>(node) >= nodes.size() ||
            nodes[static_cast<std::size_t>(node)].server < 0) {
            return;
        }
        const auto index = static_cast<std::size_t>(nodes[static_cast<std::size_t>(node)].server);
        auto* dialog = new pictures::EvidenceDialog(
            this, QString::fromStdString(health->evidence.servers[index].text()),
            dns::health::server_answers(health->evidence, index), app_.palette());
        dialog->show();
    };
    picture->show_picture(std::move(*drawn), pictures::picture_file_stem(report));
}

void AdvancedToolsView::set_canvas_background(const QColor& color) {
    const std::string name = color.name().toStdString();
    set_plain_colors(canvas, "QScrollArea", name, {}, QStringLiteral(" border: none;"));
    // The square where the two scrollbars meet, plain like the canvas.
    canvas->setStyleSheet(canvas->styleSheet() +
                          QStringLiteral(" QScrollArea#%1::corner { background-color: %2; "
                                         "border: none; }")
                              .arg(canvas->objectName(), color.name()));
    set_plain_colors(canvas->viewport(), "QWidget", name);
}

void AdvancedToolsView::write_output(const std::vector<std::string>& lines,
                                     const std::vector<std::optional<dns::checks::Grade>>& grades) {
    const Palette& theme = app_.palette();
    const GradeColors& grade_theme = grade_colors(theme);
    _clear_lines();
    report_title->hide();
    report_table->hide();
    canvas->show();
    auto* layout = output_frame->layout();
    const QFont font = mono_font(9);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view colour = theme.fg;
        if (i < grades.size() && grades[i].has_value()) {
            colour = grade_theme.get(grades[i].value());
        }
        auto* label = new QLabel(QString::fromStdString(lines[i]), output_frame);
        label->setFont(font);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        set_plain_colors(label, "QLabel", theme.bg, colour);
        layout->addWidget(label);
    }
    output_frame->adjustSize();
}

void AdvancedToolsView::write_table(const std::vector<std::string>& lines,
                                    const std::vector<catalogue::Finding>& findings) {
    const Palette& theme = app_.palette();
    _clear_lines();
    canvas->hide();
    report_title->setText(lines.empty() ? QString() : QString::fromStdString(lines.front()));
    set_plain_colors(report_title, "QLabel", theme.bg, theme.fg);
    report_table->set_report(lines, findings, theme);
    report_title->show();
    report_table->show();
}

void AdvancedToolsView::_clear_lines() {
    auto* layout = output_frame->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    output_frame->adjustSize();
}

std::vector<QLabel*> AdvancedToolsView::output_labels() const {
    std::vector<QLabel*> labels;
    auto* layout = output_frame->layout();
    for (int i = 0; i < layout->count(); ++i) {
        labels.push_back(qobject_cast<QLabel*>(layout->itemAt(i)->widget()));
    }
    return labels;
}

void AdvancedToolsView::_on_mousewheel(int delta) {
    const int steps = wheel_.take(delta);
    if (steps == 0) {
        return;
    }
    const int unit = std::max(1, canvas->viewport()->height() / 10);
    scrollbar->setValue(scrollbar->value() + steps * unit);
}

bool AdvancedToolsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        if (delta.y() == 0 && delta.x() != 0) {
            return false; // a sideways wheel scrolls the long lines as usual
        }
        if (wheel->pixelDelta().y() != 0) {
            scrollbar->setValue(scrollbar->value() - wheel->pixelDelta().y());
            return true;
        }
        _on_mousewheel(delta.y());
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace quorvane::gui

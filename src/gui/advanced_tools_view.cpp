#include "gui/advanced_tools_view.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QStringList>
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
    // The lines take the area's width and wrap at their spaces, so that a
    // long verdict reads whole; a word longer than the area (a DKIM key)
    // brings a horizontal scrollbar.
    canvas->setWidgetResizable(true);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    canvas->setAccessibleName(QStringLiteral("Report"));
    canvas->setToolTip(QStringLiteral(
        "The report; Ctrl+A selects it all, Ctrl+C copies it, right-click for more"));
    canvas->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(canvas, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { _context_menu(canvas->mapToGlobal(at)); });
    auto* select = new QShortcut(QKeySequence::SelectAll, canvas, nullptr, nullptr,
                                 Qt::WidgetWithChildrenShortcut);
    connect(select, &QShortcut::activated, this, [this] { select_all(); });
    auto* copy =
        new QShortcut(QKeySequence::Copy, canvas, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copy_all(); });
    set_style_name(scrollbar, "TScrollbar");
    set_style_name(canvas->horizontalScrollBar(), "TScrollbar");
    set_canvas_background(qcolor(theme.bg));

    set_style_name(output_frame, "Advanced.TFrame");
    auto* lines = new QVBoxLayout(output_frame);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addStretch(1); // short reports sit at the top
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

    empty_hint = new QLabel(QStringLiteral("No report yet. Scan a domain, then pick a tool on the "
                                           "left: its report shows here."),
                            output_container);
    empty_hint->setWordWrap(true);
    empty_hint->setFont(ui_font(9));
    empty_hint->setContentsMargins(0, 0, 0, 8);
    set_plain_colors(empty_hint, "QLabel", theme.bg, mark_colors(theme).muted);
    auto* inner = new QVBoxLayout(output_container);
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(0);
    inner->addWidget(empty_hint);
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
    // What is shown takes the new colours now, not at the next report.
    for (QLabel* label : output_labels()) {
        _colour_line(label, theme);
    }
    set_plain_colors(report_title, "QLabel", theme.bg, theme.fg);
    set_plain_colors(empty_hint, "QLabel", theme.bg, mark_colors(theme).muted);
    if (!report_table->isHidden()) {
        report_table->set_report(table_lines_, table_findings_, theme);
    }
    picture->apply_palette(theme);
}

// A line's colour: its grade's in theme (the grade kept on the label as
// the "grade" property), else "fg".
void AdvancedToolsView::_colour_line(QLabel* label, const Palette& theme) const {
    const QVariant grade = label->property("grade");
    std::string_view colour = theme.fg;
    if (grade.isValid()) {
        colour = grade_colors(theme).get(static_cast<dns::checks::Grade>(grade.toInt()));
    }
    set_plain_colors(label, "QLabel", theme.bg, colour);
}

QString AdvancedToolsView::report_text() const {
    QStringList lines;
    if (!report_table->isHidden()) {
        for (const auto& line : table_lines_) {
            lines << QString::fromStdString(line);
        }
    } else {
        for (QLabel* label : output_labels()) {
            lines << label->text();
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void AdvancedToolsView::select_all() {
    for (QLabel* label : output_labels()) {
        label->setSelection(0, static_cast<int>(label->text().size()));
    }
}

void AdvancedToolsView::copy_all() {
    try {
        app_.clipboard().set_text(report_text().toStdString());
        app_.show_status("Report copied");
    } catch (const std::exception&) {
        app_.show_status("The clipboard refused the report");
    }
}

void AdvancedToolsView::_context_menu(const QPoint& at) {
    QMenu menu(this);
    QAction* copy_line = nullptr;
    QLabel* under = qobject_cast<QLabel*>(QApplication::widgetAt(at));
    if (under != nullptr && under->parentWidget() == output_frame) {
        copy_line = menu.addAction(QStringLiteral("&Copy Line"));
    }
    QAction* copy = menu.addAction(QStringLiteral("Copy &All"));
    copy->setShortcut(QKeySequence::Copy);
    QAction* chosen = menu.exec(at);
    if (chosen == copy) {
        copy_all();
    } else if (chosen != nullptr && chosen == copy_line) {
        try {
            app_.clipboard().set_text(under->text().toStdString());
            app_.show_status("Line copied");
        } catch (const std::exception&) {
            app_.show_status("The clipboard refused the line");
        }
    }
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
    _clear_lines();
    empty_hint->hide();
    report_title->hide();
    report_table->hide();
    canvas->show();
    auto* layout = output_frame->layout();
    const QFont font = mono_font(9);
    auto* lines_layout = static_cast<QVBoxLayout*>(layout);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* label = new QLabel(QString::fromStdString(lines[i]), output_frame);
        if (i < grades.size() && grades[i].has_value()) {
            label->setProperty("grade", static_cast<int>(grades[i].value()));
        }
        label->setFont(font);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _colour_line(label, theme);
        lines_layout->insertWidget(lines_layout->count() - 1, label);
    }
    scrollbar->setValue(0);
    canvas->horizontalScrollBar()->setValue(0);
}

void AdvancedToolsView::write_table(const std::vector<std::string>& lines,
                                    const std::vector<catalogue::Finding>& findings) {
    const Palette& theme = app_.palette();
    _clear_lines();
    empty_hint->hide();
    canvas->hide();
    report_title->setText(lines.empty() ? QString() : QString::fromStdString(lines.front()));
    set_plain_colors(report_title, "QLabel", theme.bg, theme.fg);
    table_lines_ = lines;
    table_findings_ = findings;
    report_table->set_report(lines, findings, theme);
    report_title->show();
    report_table->show();
}

void AdvancedToolsView::_clear_lines() {
    auto* layout = output_frame->layout();
    // Every line; the stretch under them stays.
    while (layout->count() > 1) {
        QLayoutItem* item = layout->takeAt(0);
        delete item->widget();
        delete item;
    }
}

std::vector<QLabel*> AdvancedToolsView::output_labels() const {
    std::vector<QLabel*> labels;
    auto* layout = output_frame->layout();
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) {
            labels.push_back(label);
        }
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

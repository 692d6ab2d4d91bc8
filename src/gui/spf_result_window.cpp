#include "gui/spf_result_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "catalogue/check_result.h"
#include "gui/grade_colors.h"
#include "gui/widget_style.h"

namespace quorvane::gui {

SpfResultWindow::SpfResultWindow(QWidget* parent, const Palette& theme, bool pass,
                                 const std::vector<std::string>& messages)
    : QWidget(parent, Qt::Window), heading(new QLabel(QStringLiteral("SPF Validation Result"))),
      status(new QLabel(
          qstr(catalogue::window_status(pass ? catalogue::Grade::Pass : catalogue::Grade::Fail)))),
      text(new QPlainTextEdit), close_button(new QPushButton(QStringLiteral("Close"))),
      pass_(pass) {
    // A fixed size: a title and a close button, nothing to maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SPF Validation Result"));
    setFixedSize(480, 300);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("spf_window"));

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("spf_body"));

    heading->setFont(ui_font(14, true));
    status->setFont(ui_font(12, true));

    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setFont(ui_font(9));
    text->setAccessibleName(QStringLiteral("Messages"));
    text->setToolTip(QStringLiteral("What the check found; select and copy with Ctrl+C"));
    set_style_name(text->verticalScrollBar(), "TScrollbar");
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QString content;
    for (const auto& message : messages) {
        content += QStringLiteral("- ") + QString::fromStdString(message) + QLatin1Char('\n');
    }
    text->setPlainText(content);

    set_style_name(close_button, "W11.TButton");
    close_button->setAccessibleName(close_button->text());
    close_button->setToolTip(QStringLiteral("Close this window (Escape)"));
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addSpacing(10);
    layout->addWidget(status);
    layout->addSpacing(10);
    layout->addWidget(text, 1);
    layout->addSpacing(10);
    layout->addWidget(close_button, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->addWidget(body);
    apply_palette(theme);
}

void SpfResultWindow::apply_palette(const Palette& theme) {
    setStyleSheet(QStringLiteral("QWidget#spf_window, QFrame#spf_body { background-color: %1; }")
                      .arg(qstr(theme.bg)));
    set_plain_colors(heading, "QLabel", theme.bg, theme.fg);
    const GradeColors& grades = grade_colors(theme);
    set_plain_colors(status, "QLabel", theme.bg, pass_ ? grades.pass : grades.fail);
    set_plain_colors(text, "QPlainTextEdit", theme.cell_bg_even, theme.fg,
                     QStringLiteral(" border: 1px solid %1;").arg(qstr(theme.border_color)));
}

} // namespace quorvane::gui

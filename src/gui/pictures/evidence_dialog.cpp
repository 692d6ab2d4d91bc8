/*
 * Builds a dialog with a two-level tree: a row per answer, and under it that answer's records.
 * Everything is filled in once by the constructor, which copies the texts, so neither the answers
 * nor the palette is needed afterwards.
 */
#include "gui/pictures/evidence_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/widget_style.h"

namespace quorvane::gui::pictures {

EvidenceDialog::EvidenceDialog(QWidget* parent, const QString& server,
                               const std::vector<dns::health::EvidenceAnswer>& answers,
                               const Palette& theme)
    : QDialog(parent), table(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("What %1 answered").arg(server));
    // Closing deletes the dialog, so it must be created with new, and a caller must not use its
    // pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* head = new QLabel(
        QStringLiteral("Every question zone health asked %1, and its reply.").arg(server), this);
    head->setWordWrap(true);
    table->setColumnCount(5);
    table->setHeaderLabels({QStringLiteral("Question"), QStringLiteral("Transport"),
                            QStringLiteral("Status"), QStringLiteral("RCODE"),
                            QStringLiteral("Flags")});
    table->setAccessibleName(QStringLiteral("Answers of %1").arg(server));
    table->setAlternatingRowColors(true);
    table->setUniformRowHeights(true);
    table->setFont(ui_font(9));
    for (const auto& answer : answers) {
        // The five texts follow the order of the header labels above; a change to one needs the
        // same change to the other.
        auto* row = new QTreeWidgetItem(
            table, {QString::fromStdString(answer.question),
                    QString::fromStdString(answer.transport), QString::fromStdString(answer.status),
                    QString::fromStdString(answer.rcode), QString::fromStdString(answer.flags)});
        for (const auto& record : answer.records) {
            auto* line = new QTreeWidgetItem(row, {QString::fromStdString(record)});
            // Spanning has an effect only once the item is in a tree, which its constructor has
            // seen to. A long record can then run across all five columns.
            line->setFirstColumnSpanned(true);
            line->setFont(0, mono_font(9));
        }
        row->setExpanded(true);
    }
    // Done after the rows are filled and expanded, because the widths are taken from the contents.
    for (int c = 0; c < table->columnCount(); ++c) {
        table->resizeColumnToContents(c);
    }
    table->header()->setStretchLastSection(true);
    if (table->topLevelItemCount() > 0) {
        table->setCurrentItem(table->topLevelItem(0));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it ends the dialog by the same path as Escape.
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(head);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    setStyleSheet(
        QStringLiteral("QDialog { background-color: %1; color: %2; } QLabel { color: %2; } "
                       "QTreeWidget { background-color: %3; color: %4; "
                       "alternate-background-color: %5; }")
            .arg(qstr(theme.bg), qstr(theme.fg), qstr(theme.text_bg), qstr(theme.text_fg),
                 qstr(theme.cell_bg_odd)));
    resize(820, 480);
}

} // namespace quorvane::gui::pictures

/*
 * Shows message boxes and a save dialog through Qt, converting between the program's UTF-8 strings
 * and Qt's. Each call is modal and returns only once the user has closed the box. The parent is
 * held by a QPointer, which turns null when the window is destroyed; later boxes then simply have
 * no parent.
 */
#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace quorvane::gui {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

QtDialogs::QtDialogs(QWidget* parent) : parent_(parent) {}

void QtDialogs::information(const std::string& title, const std::string& text) {
    QMessageBox::information(parent_, qs(title), qs(text));
}

void QtDialogs::warning(const std::string& title, const std::string& text) {
    QMessageBox::warning(parent_, qs(title), qs(text));
}

void QtDialogs::error(const std::string& title, const std::string& text) {
    QMessageBox::critical(parent_, qs(title), qs(text));
}

// Gives the chosen path in UTF-8, or nothing when the dialog was cancelled or yielded no name.
// Nothing is written here.
std::optional<std::string> QtDialogs::save_file_name(const std::string& default_extension,
                                                     const std::vector<FileType>& types,
                                                     const SaveOffer& offer) {
    QFileDialog dialog(parent_, qs(offer.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // QFileDialog wants the suffix without its dot.
    QString suffix = qs(default_extension);
    if (suffix.startsWith('.')) {
        suffix.remove(0, 1);
    }
    // Qt adds this only to a name typed without a suffix: with "json", "report" becomes
    // "report.json" and "report.txt" stays.
    dialog.setDefaultSuffix(suffix);
    QStringList filters;
    for (const auto& type : types) {
        // Qt's filter form: the label "Text files" with the pattern "*.txt" gives "Text files
        // (*.txt)".
        filters << QStringLiteral("%1 (%2)").arg(qs(type.label), qs(type.pattern));
    }
    dialog.setNameFilters(filters);
    if (!offer.suggested.empty()) {
        dialog.selectFile(qs(offer.suggested));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

} // namespace quorvane::gui

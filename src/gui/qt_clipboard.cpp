#include "gui/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <stdexcept>

namespace quorvane::gui {

void QtClipboard::set_text(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw std::runtime_error("no clipboard available");
    }
    // setText replaces the content at once: no event processing is needed
    // before the text can be pasted.
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

std::string QtClipboard::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->text().toStdString() : std::string();
}

} // namespace quorvane::gui

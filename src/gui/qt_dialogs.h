#pragma once
// Dialogs shown with Qt's message boxes and file dialog, owned by a window.

#include <QPointer>
#include <QWidget>

#include "gui/dialogs.h"

namespace quorvane::gui {

class QtDialogs : public Dialogs {
public:
    // parent: the window the boxes are modal to; may go away before this object.
    explicit QtDialogs(QWidget* parent);

    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    std::optional<std::string> save_file_name(const std::string& default_extension,
                                              const std::vector<FileType>& types,
                                              const SaveOffer& offer) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace quorvane::gui

#pragma once
// The system clipboard through Qt.

#include "gui/clipboard.h"

namespace quorvane::gui {

class QtClipboard : public Clipboard {
public:
    void set_text(const std::string& text) override;
    std::string text() const override;
};

} // namespace quorvane::gui

#pragma once
// The system clipboard, behind an interface so tests can read what was copied.

#include <string>

namespace quorvane::gui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with text (UTF-8). May throw when the
    // clipboard refuses.
    virtual void set_text(const std::string& text) = 0;
    virtual std::string text() const = 0;
};

} // namespace quorvane::gui

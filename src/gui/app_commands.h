#pragma once
// What a panel may ask of the controller: the commands its buttons and fields
// run, the current palette and the clipboard. Panels hold a reference to this
// interface only, so each can be built and tested alone with a fake.
//
// Everything here is called on the user-interface thread.

#include <string>

#include "gui/clipboard.h"
#include "gui/palette.h"

namespace quorvane::gui {

class AppCommands {
public:
    virtual ~AppCommands() = default;

    virtual void start_scan(const std::string& domain) = 0;
    // name: "dns" (the results view) or "advanced" (the advanced tools view).
    virtual void show_view(const std::string& name) = 0;

    // Runs the check catalogue's entry with this id on the last scanned
    // domain (or its scan record), its report shown in the tools view.
    virtual void run_check(const std::string& id) = 0;

    // The palette current now; the reference stays valid for the program's life.
    virtual const Palette& palette() const = 0;
    virtual Clipboard& clipboard() = 0;
    // A short confirmation in the window's status line ("Row copied").
    virtual void show_status(const std::string& /*text*/) {}
};

} // namespace quorvane::gui

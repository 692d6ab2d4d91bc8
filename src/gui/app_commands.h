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

    virtual void run_spf_test() = 0;
    virtual void run_spf_deep() = 0;
    virtual void run_dmarc() = 0;
    virtual void run_dkim() = 0;
    virtual void run_reverse_dns() = 0;
    virtual void run_dnssec() = 0;
    // The chain of trust from the root to the last scanned domain.
    virtual void run_dnssec_chain() = 0;
    virtual void run_email_summary() = 0;

    // The palette current now; the reference stays valid for the program's life.
    virtual const Palette& palette() const = 0;
    virtual Clipboard& clipboard() = 0;
};

} // namespace quorvane::gui

#pragma once
// ThemeManager: the two palettes, which one is current, the named widget
// styles built from it, and the recolouring of the few widgets that take
// their colours directly. The program starts dark.
//
// The named styles are one application style sheet whose rules select widgets
// by their style name (see widget_style.h); defining the sheet again makes
// every themed widget follow at once. Plain widgets keep the colours they were
// created with. Everything here runs on the user-interface thread.

#include <QString>
#include <string>

#include "gui/palette.h"

namespace quorvane::gui {

class QuorvaneApp;

class ThemeManager {
public:
    static constexpr const Palette& DARK = DARK_PALETTE;
    static constexpr const Palette& LIGHT = LIGHT_PALETTE;

    explicit ThemeManager(QuorvaneApp& app);

    // The current palette itself: DARK or LIGHT.
    const Palette& get() const;
    // "dark" or "light".
    const std::string& current() const { return current_; }

    void toggle_theme();
    void apply_theme();

    // The style sheet defining every named style from a palette.
    static QString style_sheet(const Palette& theme);

private:
    void _configure_ttk(const Palette& theme);
    void _apply_to_root(const Palette& theme);
    void _apply_to_navigation(const Palette& theme);
    void _apply_to_results(const Palette& theme);
    void _apply_to_advanced(const Palette& theme);
    void _apply_to_footer(const Palette& theme);

    QuorvaneApp& app_;
    std::string current_ = "dark";
};

} // namespace quorvane::gui

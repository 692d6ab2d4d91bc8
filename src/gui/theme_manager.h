#pragma once
// ThemeManager: the two palettes, which one is current and the named widget
// styles built from it. The program starts dark. The widgets that take their
// colours directly recolour themselves: applying a theme tells the listener,
// which hands the palette to each panel (apply_palette).
//
// The named styles are one application style sheet whose rules select widgets
// by their style name (see widget_style.h); defining the sheet again makes
// every themed widget follow at once. Plain widgets keep the colours they were
// created with. Everything here runs on the user-interface thread.

#include <QString>
#include <functional>
#include <string>

#include "gui/palette.h"

namespace quorvane::gui {

class ThemeManager {
public:
    static constexpr const Palette& DARK = DARK_PALETTE;
    static constexpr const Palette& LIGHT = LIGHT_PALETTE;

    // Told the palette each time a theme is applied, after the named styles.
    using Listener = std::function<void(const Palette&)>;
    explicit ThemeManager(Listener listener = {});
    void set_listener(Listener listener) { listener_ = std::move(listener); }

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

    Listener listener_;
    std::string current_ = "dark";
};

} // namespace quorvane::gui

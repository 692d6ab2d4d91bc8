#pragma once
// The two colour palettes of the desktop program: fourteen colour keys, the
// same keys in both, each a "#rrggbb" text.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::gui {

struct Palette {
    std::string_view bg;
    std::string_view fg;
    std::string_view footer_bg;
    std::string_view footer_fg;
    std::string_view nav_bg;
    std::string_view nav_fg;
    std::string_view nav_active_bg;
    std::string_view nav_active_fg;
    std::string_view cell_bg_even;
    std::string_view cell_bg_odd;
    std::string_view hover_bg;
    std::string_view text_bg;
    std::string_view text_fg;
    std::string_view border_color;

    // The keys in palette order.
    static constexpr std::array<std::string_view, 14> KEYS = {
        "bg",           "fg",          "footer_bg",     "footer_fg",
        "nav_bg",       "nav_fg",      "nav_active_bg", "nav_active_fg",
        "cell_bg_even", "cell_bg_odd", "hover_bg",      "text_bg",
        "text_fg",      "border_color"};

    // The colour stored under key; throws std::out_of_range for another key.
    constexpr std::string_view get(std::string_view key) const {
        const std::array<std::string_view, 14> values = {
            bg,           fg,          footer_bg,     footer_fg,
            nav_bg,       nav_fg,      nav_active_bg, nav_active_fg,
            cell_bg_even, cell_bg_odd, hover_bg,      text_bg,
            text_fg,      border_color};
        for (std::size_t i = 0; i < KEYS.size(); ++i) {
            if (KEYS[i] == key) {
                return values[i];
            }
        }
        throw std::out_of_range("no palette colour " + std::string(key));
    }

    bool operator==(const Palette&) const = default;
};

// Trivially destructible, like every constant a worker could read at exit.
inline constexpr Palette DARK_PALETTE{
    .bg = "#1e1e1e",
    .fg = "#ffffff",
    .footer_bg = "#1c1c1f",
    .footer_fg = "#ffffff",
    .nav_bg = "#1b1b1f",
    .nav_fg = "#ffffff",
    .nav_active_bg = "#2d3f57",
    .nav_active_fg = "#ffffff",
    .cell_bg_even = "#262626",
    .cell_bg_odd = "#222222",
    .hover_bg = "#2d3f57",
    .text_bg = "#1b1b1f",
    .text_fg = "#ffffff",
    .border_color = "#3a3a3a",
};

inline constexpr Palette LIGHT_PALETTE{
    .bg = "#f3f3f3",
    .fg = "#111111",
    .footer_bg = "#e0e0e0",
    .footer_fg = "#111111",
    .nav_bg = "#f0f0f0",
    .nav_fg = "#111111",
    .nav_active_bg = "#d0e3ff",
    .nav_active_fg = "#111111",
    .cell_bg_even = "#ffffff",
    .cell_bg_odd = "#f7f7f7",
    .hover_bg = "#e6f2ff",
    .text_bg = "#ffffff",
    .text_fg = "#111111",
    .border_color = "#d0d0d0",
};

// Colours outside the palettes.
inline constexpr std::string_view PROGRESS_COLOR = "#4a90e2";

// The colours each palette adds for marks and quiet text, chosen for their
// contrast: focus (the ring round the control with the keyboard focus, and
// the bar beside the current navigation entry) stands out from every
// background of its palette by at least 3:1; muted (the "(none)" rows, a
// disabled control's text, rows greyed while a scan runs) reaches 4.5:1 on
// "bg" and the cells.
struct MarkColors {
    std::string_view focus;
    std::string_view muted;
};
inline constexpr MarkColors DARK_MARK_COLORS{.focus = "#6cb6ff", .muted = "#a8a8a8"};
inline constexpr MarkColors LIGHT_MARK_COLORS{.focus = "#0b5cad", .muted = "#5c5c5c"};
constexpr const MarkColors& mark_colors(const Palette& palette) {
    return palette == DARK_PALETTE ? DARK_MARK_COLORS : LIGHT_MARK_COLORS;
}

} // namespace quorvane::gui

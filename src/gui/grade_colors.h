#pragma once
// The colours of the grade words (PASS, WARN, FAIL, INFO, ERROR) in each
// palette. A graded line always carries its word; the colour only adds to it.
// Each colour stands out from the palette's "bg" by a contrast ratio of at
// least 4.5:1, and the five differ from each other.

#include <string_view>

#include "dns/checks/grade.h"
#include "gui/palette.h"

namespace quorvane::gui {

struct GradeColors {
    std::string_view pass;
    std::string_view warn;
    std::string_view fail;
    std::string_view info;
    std::string_view error;

    constexpr std::string_view get(dns::checks::Grade grade) const {
        switch (grade) {
        case dns::checks::Grade::Pass:
            return pass;
        case dns::checks::Grade::Warn:
            return warn;
        case dns::checks::Grade::Fail:
            return fail;
        case dns::checks::Grade::Info:
            return info;
        case dns::checks::Grade::Error:
            break;
        }
        return error;
    }
};

inline constexpr GradeColors DARK_GRADE_COLORS{
    .pass = "#4caf50",
    .warn = "#ffb300",
    .fail = "#ff6b6b",
    .info = "#64b5f6",
    .error = "#ce93d8",
};

inline constexpr GradeColors LIGHT_GRADE_COLORS{
    .pass = "#17692f",
    .warn = "#8a5300",
    .fail = "#c62828",
    .info = "#1565c0",
    .error = "#8e24aa",
};

// The grade colours that go with a palette: the dark ones for DARK_PALETTE,
// the light ones for any other.
constexpr const GradeColors& grade_colors(const Palette& palette) {
    return palette == DARK_PALETTE ? DARK_GRADE_COLORS : LIGHT_GRADE_COLORS;
}

} // namespace quorvane::gui

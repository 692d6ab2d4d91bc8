#pragma once
// How the Email Security Summary grades one check: a word and the reason
// behind it, and the finding both come from. ERROR is reserved for a check that could not be made
// (a lookup or a fetch that got no answer); it never stands for an absence.

#include <string>
#include <string_view>

#include "findings/finding.h"

namespace quorvane::dns::checks {

// The one grade vocabulary (findings/finding.h).
using Grade = findings::Level;

// "PASS", "WARN", "FAIL", "INFO" or "ERROR".
constexpr std::string_view grade_word(Grade grade) {
    return findings::level_word(grade);
}

struct Graded {
    Grade grade = Grade::Error;
    std::string reason;
    // The decision as data: its tag and arguments; grade and reason are its
    // level and message (dns/checks/tags.h makes all three at once).
    findings::Finding finding{};
};

} // namespace quorvane::dns::checks

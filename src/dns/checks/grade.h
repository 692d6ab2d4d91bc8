#pragma once
// How the Email Security Summary grades one check: a word and the reason
// behind it. ERROR is reserved for a check that could not be made (a lookup
// or a fetch that got no answer); it never stands for an absence.

#include <string>
#include <string_view>

namespace quorvane::dns::checks {

enum class Grade { Pass, Warn, Fail, Info, Error };

// "PASS", "WARN", "FAIL", "INFO" or "ERROR".
constexpr std::string_view grade_word(Grade grade) {
    switch (grade) {
    case Grade::Pass:
        return "PASS";
    case Grade::Warn:
        return "WARN";
    case Grade::Fail:
        return "FAIL";
    case Grade::Info:
        return "INFO";
    case Grade::Error:
        break;
    }
    return "ERROR";
}

struct Graded {
    Grade grade = Grade::Error;
    std::string reason;
};

} // namespace quorvane::dns::checks

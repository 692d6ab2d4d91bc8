#pragma once
// Findings as data: what a check found, as a stable tag with typed arguments,
// graded by a level that comes from the profile (findings/profile.h), never
// from the code that found the fact.
//
// API in brief (namespace quorvane::findings, library quorvane_findings):
//   Level               PASS, INFO, WARN, FAIL, ERROR: the one grade vocabulary
//                       (dns::checks::Grade is this type). level_word(level),
//                       parse_level("WARN"), severity(level), reaches(level, at).
//   Arg, Args           one typed argument (a number or a text) and the ordered
//                       arguments of a finding; number(x) makes an Arg of any
//                       integer, arg_text(arg) its words, find_arg(args, name).
//   Finding             { tag, id, args, server, address, level, message }.
//   ArgSpec, TagSpec    a tag documented once: its check id, what it means,
//                       its arguments (name, type, meaning), its RFC section
//                       and the function that words its message from its
//                       arguments.
//   tags(), find_tag()  the registry of every tag the program's families
//                       declare; a family declares its specs in a tags.cpp
//                       beside its judges with a static Registrar, and its
//                       judges make findings through a helper of that same
//                       file, so the file is always linked with them.
//   make(profile, spec, args, server, address)
//                       THE way to make a finding: the message is worded by
//                       its TagSpec, the level read from the profile.
//   message(spec, args) the one text renderer of a finding's message.
//   to_json(finding)    the finding as JSON (nlohmann::ordered_json): "id",
//                       "grade", "message", then "server" and "address" when
//                       set, then "tag" and "args" (an object in argument
//                       order; numbers stay JSON numbers).
//   Profile (profile.h) every tag's level and every threshold: builtin(),
//                       parse(json), load(path), level(tag), threshold(name).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvane::findings {

class Profile;

// The grade of a finding. ERROR is for a check that could not be made (a
// lookup or a fetch that got no answer); it never stands for an absence.
// The enumerators keep the order the desktop's tables sort by; severity()
// gives the order of gravity.
enum class Level { Pass, Warn, Fail, Info, Error };

// "PASS", "WARN", "FAIL", "INFO" or "ERROR".
constexpr std::string_view level_word(Level level) {
    switch (level) {
    case Level::Pass:
        return "PASS";
    case Level::Warn:
        return "WARN";
    case Level::Fail:
        return "FAIL";
    case Level::Info:
        return "INFO";
    case Level::Error:
        break;
    }
    return "ERROR";
}

// The level a word names (upper case, exactly as level_word gives it).
std::optional<Level> parse_level(std::string_view word);

// PASS 0 < INFO 1 < WARN 2 < FAIL 3 < ERROR 4.
constexpr int severity(Level level) {
    switch (level) {
    case Level::Pass:
        return 0;
    case Level::Info:
        return 1;
    case Level::Warn:
        return 2;
    case Level::Fail:
        return 3;
    case Level::Error:
        break;
    }
    return 4;
}

// Whether a finding at `level` is at least as grave as `at`.
constexpr bool reaches(Level level, Level at) {
    return severity(level) >= severity(at);
}

// One typed argument: a serial, a count or a size as a number, a name as text.
using Arg = std::variant<std::int64_t, std::string>;
using Args = std::vector<std::pair<std::string, Arg>>;

// An Arg of any integer type (an unsigned beyond the range of int64 is
// clamped to its largest value).
template <typename T>
requires std::is_integral_v<T> Arg number(T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
        constexpr auto max = static_cast<T>(INT64_MAX);
        return static_cast<std::int64_t>(value > max ? max : value);
    } else {
        return static_cast<std::int64_t>(value);
    }
}

// A number in decimal, a text as it is.
std::string arg_text(const Arg& arg);
// The argument of that name, or nullptr.
const Arg* find_arg(const Args& args, std::string_view name);
// The text (or the number's decimal) of the argument of that name, or "".
std::string arg_string(const Args& args, std::string_view name);
// The number of the argument of that name, or 0.
std::int64_t arg_number(const Args& args, std::string_view name);

struct Finding {
    std::string tag; // stable, UPPER_SNAKE: "DKIM_RSA_WEAK"
    std::string id;  // the catalogue entry (or check) it belongs to: "dkim"
    Args args;       // in the order the tag documents them
    // The name server and address the finding concerns; empty for none.
    std::string server;
    std::string address;
    Level level = Level::Error; // from the profile
    std::string message;        // worded from tag and arguments, without the level
    bool operator==(const Finding&) const = default;
};

enum class ArgType { Number, Text };
std::string_view arg_type_word(ArgType type); // "number", "text"

struct ArgSpec {
    std::string name;
    ArgType type = ArgType::Text;
    std::string meaning;
};

// A tag documented once.
struct TagSpec {
    std::string tag;
    std::string id;      // the check that emits it
    std::string summary; // what it means, one sentence
    std::vector<ArgSpec> args;
    std::string rfc; // "RFC 7489 §6.3", or "" where no RFC governs it
    // The message from the arguments, without the level.
    std::function<std::string(const Args&)> message;
};

// Every registered tag, in registration order (each family's in the order it
// declares them). Registration happens during static initialisation; the
// registry is read-only afterwards.
const std::vector<TagSpec>& tags();
// The spec of a tag, or nullptr.
const TagSpec* find_tag(std::string_view tag);
// The specs of one check id, in declaration order.
std::vector<const TagSpec*> tags_of(std::string_view id);

// Registers a family's specs: one static Registrar per family. A tag
// registered twice is a broken invariant (std::logic_error).
struct Registrar {
    explicit Registrar(std::vector<TagSpec> specs);
};

// The message of a tag for these arguments.
std::string message(const TagSpec& spec, const Args& args);

// A finding of this tag: its message worded by its TagSpec, its level read
// from the profile (std::logic_error for a tag the profile lacks).
Finding make(const Profile& profile, const TagSpec& spec, Args args, std::string server = {},
             std::string address = {});

// An argument as JSON: a number stays a number.
nlohmann::ordered_json to_json(const Arg& arg);
// The finding as JSON, keys in the order above.
nlohmann::ordered_json to_json(const Finding& finding);
// A spec as JSON, for `checks --format json`: "tag", "id", "level" (from the
// profile), "summary", "args" ([{"name","type","meaning"}]), "rfc".
nlohmann::ordered_json to_json(const TagSpec& spec, const Profile& profile);

} // namespace quorvane::findings

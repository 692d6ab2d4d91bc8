#pragma once
// The profile: every tag's level and every threshold a judge compares with.
// The built-in default is data/profile/default.json, compiled into the
// program; a user's profile (the same layout, any subset of its keys)
// overrides it key by key:
//
//   { "levels": { "DKIM_RSA_WEAK": "WARN", ... },
//     "thresholds": { "dkim.rsa.min_bits": 1024, ... } }
//
// A key the default does not have, a value of the wrong type or a word that
// is no level is refused with an error naming the key and the reason. A
// Profile is a value: copy it freely, share it between threads to read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "findings/finding.h"

namespace quorvane::findings {

// Why a profile was refused. `key` is the path of the offending key as the
// file spells it ("levels.DKIM_RSA_WEAK", "thresholds.dkim.rsa.min_bits", a
// top-level "colour"), or "" when the profile as a whole is at fault (not
// JSON, not an object, not readable).
struct ProfileError {
    std::string key;
    std::string reason;
    // "levels.X: unknown tag", or the reason alone when there is no key.
    std::string text() const;
    bool operator==(const ProfileError&) const = default;
};

class Profile {
public:
    // The default, parsed once from the compiled-in bytes.
    static const Profile& builtin();
    // The default's JSON exactly as data/profile/default.json holds it.
    static std::string_view default_json();

    // The default with this JSON's keys laid over it.
    static std::variant<Profile, ProfileError> parse(std::string_view json);
    // The same, read from a file.
    static std::variant<Profile, ProfileError> load(const std::filesystem::path& path);
    // `json` laid over `base`: keys `base` lacks are refused.
    static std::variant<Profile, ProfileError> parse(std::string_view json, const Profile& base);
    // A default of one's own, every key taken as given (the built-in one is
    // made this way from its bytes; tests make small ones).
    static std::variant<Profile, ProfileError> defaults(std::string_view json);

    // A tag's level; std::logic_error for a tag the profile does not have
    // (every registered tag has one: a test holds the default to that).
    Level level(std::string_view tag) const;
    bool has_level(std::string_view tag) const;
    // A named threshold; std::logic_error for a name the profile does not have.
    std::int64_t threshold(std::string_view name) const;
    bool has_threshold(std::string_view name) const;

    // In the default's order.
    const std::vector<std::pair<std::string, Level>>& levels() const { return levels_; }
    const std::vector<std::pair<std::string, std::int64_t>>& thresholds() const {
        return thresholds_;
    }

    // The whole profile in the file's layout.
    nlohmann::ordered_json to_json() const;

private:
    Profile() = default;
    // Lays `json` over this profile; `strict` refuses keys this profile lacks.
    static std::variant<Profile, ProfileError> overlay(Profile base, std::string_view json,
                                                       bool strict);

    std::vector<std::pair<std::string, Level>> levels_;
    std::vector<std::pair<std::string, std::int64_t>> thresholds_;
};

} // namespace quorvane::findings

#include "findings/profile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace quorvane::findings {

// The bytes of data/profile/default.json (a generated source).
extern const char* const DEFAULT_PROFILE_JSON;

namespace {

using Json = nlohmann::ordered_json;

template <typename Value>
Value* find_key(std::vector<std::pair<std::string, Value>>& entries, const std::string& key) {
    for (auto& [name, value] : entries) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

template <typename Value>
const Value* find_key(const std::vector<std::pair<std::string, Value>>& entries,
                      std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

// "not JSON (line 3, column 7)": where the parser stopped, from its message.
std::string not_json(const nlohmann::json::parse_error& e) {
    const std::string what = e.what();
    const auto at = what.find("parse error");
    std::string detail = at == std::string::npos ? what : what.substr(at);
    return "not JSON: " + detail;
}

} // namespace

std::string ProfileError::text() const {
    return key.empty() ? reason : key + ": " + reason;
}

std::string_view Profile::default_json() {
    return DEFAULT_PROFILE_JSON;
}

const Profile& Profile::builtin() {
    // Never destroyed: the program ends without waiting for its workers,
    // which may still grade while the exit runs.
    static const Profile& profile = *new Profile([] {
        auto parsed = defaults(default_json());
        if (const auto* error = std::get_if<ProfileError>(&parsed)) {
            throw std::logic_error("the built-in profile is broken: " + error->text());
        }
        return std::get<Profile>(std::move(parsed));
    }());
    return profile;
}

std::variant<Profile, ProfileError> Profile::parse(std::string_view json) {
    return overlay(builtin(), json, true);
}

std::variant<Profile, ProfileError> Profile::parse(std::string_view json, const Profile& base) {
    return overlay(base, json, true);
}

std::variant<Profile, ProfileError> Profile::defaults(std::string_view json) {
    return overlay(Profile(), json, false);
}

std::variant<Profile, ProfileError> Profile::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ProfileError{"", "cannot read " + path.string() + ": " + std::strerror(errno)};
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return ProfileError{"", "cannot read " + path.string()};
    }
    return parse(text.str());
}

std::variant<Profile, ProfileError> Profile::overlay(Profile base, std::string_view text,
                                                     bool strict) {
    Json json;
    try {
        json = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        return ProfileError{"", not_json(e)};
    }
    if (!json.is_object()) {
        return ProfileError{"", "wrong type: a profile is a JSON object"};
    }
    for (const auto& [section, body] : json.items()) {
        if (section != "levels" && section != "thresholds") {
            return ProfileError{section, "unknown key (a profile has \"levels\" and "
                                         "\"thresholds\")"};
        }
        if (!body.is_object()) {
            return ProfileError{section, "wrong type: expected an object"};
        }
        const bool levels = section == "levels";
        for (const auto& [name, value] : body.items()) {
            const std::string key = section + "." + name;
            if (levels) {
                if (!value.is_string()) {
                    return ProfileError{key, "wrong type: expected a level word (PASS, INFO, "
                                             "WARN, FAIL or ERROR)"};
                }
                const auto level = parse_level(value.get<std::string>());
                if (!level) {
                    return ProfileError{key, "bad level word \"" + value.get<std::string>() +
                                                 "\" (expected PASS, INFO, WARN, FAIL or "
                                                 "ERROR)"};
                }
                if (Level* slot = find_key(base.levels_, name)) {
                    *slot = *level;
                } else if (strict) {
                    return ProfileError{key, "unknown tag"};
                } else {
                    base.levels_.emplace_back(name, *level);
                }
                continue;
            }
            if (!value.is_number_integer()) {
                return ProfileError{key, "wrong type: expected a whole number"};
            }
            const auto number = value.get<std::int64_t>();
            if (std::int64_t* slot = find_key(base.thresholds_, name)) {
                *slot = number;
            } else if (strict) {
                return ProfileError{key, "unknown threshold"};
            } else {
                base.thresholds_.emplace_back(name, number);
            }
        }
    }
    return base;
}

Level Profile::level(std::string_view tag) const {
    if (const Level* level = find_key(levels_, tag)) {
        return *level;
    }
    throw std::logic_error("the profile has no level for the tag " + std::string(tag));
}

bool Profile::has_level(std::string_view tag) const {
    return find_key(levels_, tag) != nullptr;
}

std::int64_t Profile::threshold(std::string_view name) const {
    if (const std::int64_t* value = find_key(thresholds_, name)) {
        return *value;
    }
    throw std::logic_error("the profile has no threshold " + std::string(name));
}

bool Profile::has_threshold(std::string_view name) const {
    return find_key(thresholds_, name) != nullptr;
}

nlohmann::ordered_json Profile::to_json() const {
    Json levels = Json::object();
    for (const auto& [tag, level] : levels_) {
        levels[tag] = std::string(level_word(level));
    }
    Json thresholds = Json::object();
    for (const auto& [name, value] : thresholds_) {
        thresholds[name] = value;
    }
    Json out = Json::object();
    out["levels"] = std::move(levels);
    out["thresholds"] = std::move(thresholds);
    return out;
}

} // namespace quorvane::findings

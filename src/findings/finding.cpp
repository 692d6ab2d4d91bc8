#include "findings/finding.h"

#include <stdexcept>

#include "findings/profile.h"

namespace quorvane::findings {

namespace {

// Never destroyed: the program ends without waiting for its workers, which
// may still read a tag while the exit runs.
std::vector<TagSpec>& registry() {
    static auto* specs = new std::vector<TagSpec>;
    return *specs;
}

} // namespace

std::optional<Level> parse_level(std::string_view word) {
    for (Level level : {Level::Pass, Level::Info, Level::Warn, Level::Fail, Level::Error}) {
        if (word == level_word(level)) {
            return level;
        }
    }
    return std::nullopt;
}

std::string arg_text(const Arg& arg) {
    if (const auto* n = std::get_if<std::int64_t>(&arg)) {
        return std::to_string(*n);
    }
    return std::get<std::string>(arg);
}

const Arg* find_arg(const Args& args, std::string_view name) {
    for (const auto& [key, value] : args) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::string arg_string(const Args& args, std::string_view name) {
    const Arg* arg = find_arg(args, name);
    return arg ? arg_text(*arg) : std::string();
}

std::int64_t arg_number(const Args& args, std::string_view name) {
    const Arg* arg = find_arg(args, name);
    const auto* n = arg ? std::get_if<std::int64_t>(arg) : nullptr;
    return n ? *n : 0;
}

std::string_view arg_type_word(ArgType type) {
    return type == ArgType::Number ? "number" : "text";
}

const std::vector<TagSpec>& tags() {
    return registry();
}

const TagSpec* find_tag(std::string_view tag) {
    for (const TagSpec& spec : registry()) {
        if (spec.tag == tag) {
            return &spec;
        }
    }
    return nullptr;
}

std::vector<const TagSpec*> tags_of(std::string_view id) {
    std::vector<const TagSpec*> out;
    for (const TagSpec& spec : registry()) {
        if (spec.id == id) {
            out.push_back(&spec);
        }
    }
    return out;
}

Registrar::Registrar(std::vector<TagSpec> specs) {
    for (TagSpec& spec : specs) {
        if (find_tag(spec.tag) != nullptr) {
            throw std::logic_error("the tag " + spec.tag + " is registered twice");
        }
        registry().push_back(std::move(spec));
    }
}

std::string message(const TagSpec& spec, const Args& args) {
    return spec.message ? spec.message(args) : spec.summary;
}

Finding make(const Profile& profile, const TagSpec& spec, Args args, std::string server,
             std::string address) {
    Finding finding;
    finding.tag = spec.tag;
    finding.id = spec.id;
    finding.message = message(spec, args);
    finding.args = std::move(args);
    finding.server = std::move(server);
    finding.address = std::move(address);
    finding.level = profile.level(spec.tag);
    return finding;
}

nlohmann::ordered_json to_json(const Arg& arg) {
    if (const auto* n = std::get_if<std::int64_t>(&arg)) {
        return *n;
    }
    return std::get<std::string>(arg);
}

nlohmann::ordered_json to_json(const Finding& finding) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = finding.id;
    out["grade"] = std::string(level_word(finding.level));
    out["message"] = finding.message;
    if (!finding.server.empty()) {
        out["server"] = finding.server;
    }
    if (!finding.address.empty()) {
        out["address"] = finding.address;
    }
    out["tag"] = finding.tag;
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    for (const auto& [name, value] : finding.args) {
        args[name] = to_json(value);
    }
    out["args"] = std::move(args);
    return out;
}

nlohmann::ordered_json to_json(const TagSpec& spec, const Profile& profile) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["tag"] = spec.tag;
    out["id"] = spec.id;
    out["level"] = std::string(level_word(profile.level(spec.tag)));
    out["summary"] = spec.summary;
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (const ArgSpec& arg : spec.args) {
        args.push_back({{"name", arg.name},
                        {"type", std::string(arg_type_word(arg.type))},
                        {"meaning", arg.meaning}});
    }
    out["args"] = std::move(args);
    out["rfc"] = spec.rfc;
    return out;
}

} // namespace quorvane::findings

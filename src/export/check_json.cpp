#include "export/check_json.h"

#include <cstdint>
#include <variant>

#include "export/formats.h"
#include "export/json.h"

namespace quorvane::exporting {

std::string json_finding(const catalogue::Finding& finding) {
    const std::string& id = finding.alias.empty() ? finding.id : finding.alias;
    std::string out = R"({"id":)" + json_string(id) + R"(,"grade":)" +
                      json_string(std::string(catalogue::grade_word(finding.grade))) +
                      R"(,"message":)" + json_string(finding.message);
    if (!finding.server.empty()) {
        out += R"(,"server":)" + json_string(finding.server);
    }
    if (!finding.address.empty()) {
        out += R"(,"address":)" + json_string(finding.address);
    }
    if (!finding.tag.empty()) {
        // The arguments in the tag's order, a number as a JSON number.
        Json args = Json::object();
        for (const auto& [name, value] : finding.args) {
            const auto* number = std::get_if<std::int64_t>(&value);
            args[name] = number ? Json(*number) : text_value(std::get<std::string>(value));
        }
        out += R"(,"tag":)" + json_string(finding.tag) + R"(,"args":)" + dump_ascii(args);
    }
    if (id != finding.id) {
        out += R"(,"entry":)" + json_string(finding.id);
    }
    return out + "}";
}

std::string json_findings(const std::vector<catalogue::Finding>& findings) {
    std::string out = "[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        out += (i ? "," : "") + json_finding(findings[i]);
    }
    return out + "]";
}

std::string report_json(const std::string& domain, const std::string& kind, bool graded,
                        const std::vector<catalogue::Finding>& findings,
                        const std::vector<std::string>& lines) {
    // The objects of "checks" stand one a line, inline: a layout the
    // library's dump does not give (json.h).
    JsonMembers members = {{"domain", json_string(domain)}, {"report", json_string(kind)}};
    if (graded) {
        std::vector<std::string> objects;
        for (const auto& finding : findings) {
            objects.push_back(json_finding(finding));
        }
        members.emplace_back("checks", array_text(objects, 4, 1));
    }
    std::vector<std::string> strings;
    for (const auto& line : lines) {
        strings.push_back(json_string(line));
    }
    members.emplace_back("lines", array_text(strings, 4, 1));
    return object_text(members, 4) + "\n";
}

std::string report_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

} // namespace quorvane::exporting

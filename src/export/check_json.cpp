#include "export/check_json.h"

#include "export/formats.h"

namespace quorvane::exporting {

std::string json_finding(const catalogue::Finding& finding) {
    std::string out = R"({"id":)" + json_string(finding.id) + R"(,"grade":)" +
                      json_string(std::string(catalogue::grade_word(finding.grade))) +
                      R"(,"message":)" + json_string(finding.message);
    if (!finding.server.empty()) {
        out += R"(,"server":)" + json_string(finding.server);
    }
    if (!finding.address.empty()) {
        out += R"(,"address":)" + json_string(finding.address);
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

namespace {

// "[]", or the items one a line, indented, as the JSON export lays them out.
std::string laid_out(const std::vector<std::string>& items) {
    if (items.empty()) {
        return "[]";
    }
    std::string out = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += "        " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + "    ]";
}

} // namespace

std::string report_json(const std::string& domain, const std::string& kind, bool graded,
                        const std::vector<catalogue::Finding>& findings,
                        const std::vector<std::string>& lines) {
    std::string out = "{\n    \"domain\": " + json_string(domain) +
                      ",\n    \"report\": " + json_string(kind) + ",\n";
    if (graded) {
        std::vector<std::string> objects;
        for (const auto& finding : findings) {
            objects.push_back(json_finding(finding));
        }
        out += "    \"checks\": " + laid_out(objects) + ",\n";
    }
    std::vector<std::string> strings;
    for (const auto& line : lines) {
        strings.push_back(json_string(line));
    }
    return out + "    \"lines\": " + laid_out(strings) + "\n}\n";
}

std::string report_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        out += line + "\n";
    }
    return out;
}

} // namespace quorvane::exporting

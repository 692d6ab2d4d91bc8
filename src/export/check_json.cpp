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

} // namespace quorvane::exporting

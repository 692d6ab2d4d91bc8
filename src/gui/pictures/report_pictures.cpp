/*
 * Turns the typed result kept in a report's state into a picture, a file name stem and expandable
 * findings. The state holds at most one type, so each function tests for the types it knows and
 * falls back to a plain answer for the rest. Nothing here changes the report it is given.
 */
#include "gui/pictures/report_pictures.h"

#include "dns/dnssec/chain_graph.h"
#include "dns/health/delegation_view.h"
#include "dns/reports/spf_tree.h"
#include "gui/pictures/layouts.h"

namespace quorvane::gui::pictures {

std::optional<Picture> picture_of(const GradedReport& report) {
    // The pointer form of any_cast gives null for another type or an empty state, where the
    // reference form would throw.
    if (const auto* chain = std::any_cast<dns::dnssec::ChainResult>(&report.state)) {
        return chain_picture(dns::dnssec::chain_graph(*chain));
    }
    if (const auto* tree = std::any_cast<dns::spf::Tree>(&report.state)) {
        return spf_picture(*tree, QString::fromStdString(report.domain));
    }
    if (const auto* health = health_of(report)) {
        return delegation_picture(health->delegation);
    }
    return std::nullopt;
}

// A report of another type still gets a usable name: for example.test the stem is
// "example.test-picture".
QString picture_file_stem(const GradedReport& report) {
    QString kind = QStringLiteral("picture");
    if (report.state.type() == typeid(dns::dnssec::ChainResult)) {
        kind = QStringLiteral("chain-of-trust");
    } else if (report.state.type() == typeid(dns::spf::Tree)) {
        kind = QStringLiteral("spf-tree");
    } else if (health_of(report) != nullptr) {
        kind = QStringLiteral("delegation");
    }
    return QString::fromStdString(report.domain) + QLatin1Char('-') + kind;
}

// The pointer leads into report.state, so it is valid only while that report lives and its state
// is not replaced.
const dns::health::HealthPicture* health_of(const GradedReport& report) {
    return std::any_cast<dns::health::HealthPicture>(&report.state);
}

std::vector<catalogue::Finding> with_server_answers(const GradedReport& report) {
    std::vector<catalogue::Finding> findings = report.findings;
    const auto* health = health_of(report);
    if (health == nullptr) {
        return findings;
    }
    for (auto& finding : findings) {
        // Findings that name no server address, or that already carry details, pass through
        // unchanged.
        if (finding.address.empty() || !finding.details.empty()) {
            continue;
        }
        const std::size_t index =
            dns::health::server_index(health->evidence, finding.server, finding.address);
        if (index == std::string::npos) {
            continue;
        }
        // The finding's own line, then its server's answers.
        if (finding.line && *finding.line < report.lines.size()) {
            // The line number is checked against the report, so a finding that points past its end
            // gets the server's answers alone.
            finding.details.push_back(report.lines[*finding.line]);
        }
        for (auto& line : dns::health::server_answer_lines(health->evidence, index)) {
            finding.details.push_back(std::move(line));
        }
    }
    return findings;
}

} // namespace quorvane::gui::pictures

#include "dns/checks/tls_rpt.h"

#include "dns/checks/record_fields.h"
#include "dns/checks/tags.h"

namespace quorvane::dns::checks {

namespace {

// One line for each thing the report and the summary have to say.
enum class Outcome { Valid, Invalid, Several, Absent, Failed };

Outcome outcome_of(const TlsRptCheck& check) {
    if (check.txt.status == PolicyTxt::Status::Failed) {
        return Outcome::Failed;
    }
    if (check.txt.records.empty()) {
        return Outcome::Absent;
    }
    if (check.txt.records.size() > 1) {
        return Outcome::Several;
    }
    return check.record && check.record->valid() ? Outcome::Valid : Outcome::Invalid;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

} // namespace

TlsRptRecord parse_tls_rpt(std::string_view record) {
    TlsRptRecord out;
    const auto fields = record_fields(record);
    if (fields.empty() || fields.front().name + "=" + fields.front().value != TLS_RPT_VERSION) {
        out.problems.emplace_back("the record must begin with v=TLSRPTv1");
    }
    bool has_rua = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const RecordField& field = fields[i];
        if (field.name.empty() && !field.has_equals) {
            out.problems.emplace_back("an empty field between two ';'");
            continue;
        }
        if (field.name == "rua" && field.has_equals) {
            has_rua = true;
            std::size_t start = 0;
            const std::string& value = field.value;
            for (;;) {
                const std::size_t comma = value.find(',', start);
                std::string uri(
                    value.substr(start, comma == std::string::npos ? comma : comma - start));
                while (!uri.empty() && (uri.front() == ' ' || uri.front() == '\t')) {
                    uri.erase(0, 1);
                }
                while (!uri.empty() && (uri.back() == ' ' || uri.back() == '\t')) {
                    uri.pop_back();
                }
                const std::vector<std::string_view> schemes = {"mailto", "https"};
                if (const std::string problem = uri_problem(uri, schemes); !problem.empty()) {
                    // A URI of a known scheme is broken; anything else is not one.
                    out.problems.push_back("rua: '" + uri + "' is " +
                                           (has_uri_scheme(uri, schemes) ? "broken: " : "") +
                                           problem);
                } else {
                    out.rua.push_back(uri);
                }
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            continue;
        }
        if (!field.has_equals || !is_extension_name(field.name) ||
            !is_extension_value(field.value)) {
            out.problems.push_back("'" + field.name + (field.has_equals ? "=" + field.value : "") +
                                   "' is neither rua= nor an extension name=value");
        }
    }
    if (!has_rua) {
        out.problems.emplace_back("no rua= field: the record names nowhere to send reports");
    }
    return out;
}

TlsRptCheck check_tls_rpt(const DNSCore& core, const std::string& domain) {
    TlsRptCheck check;
    check.domain = domain;
    check.txt = policy_txt(core, "_smtp._tls." + domain, std::string(TLS_RPT_VERSION));
    if (check.txt.records.size() == 1) {
        check.record = parse_tls_rpt(check.txt.records.front());
    }
    return check;
}

std::vector<std::string> tls_rpt_report(const TlsRptCheck& check) {
    std::vector<std::string> lines = {"=== TLS-RPT Report for " + check.domain + " ==="};
    const Outcome outcome = outcome_of(check);
    if (outcome != Outcome::Failed && !check.txt.records.empty()) {
        lines.push_back("Record" + std::string(check.txt.records.size() > 1 ? "s" : "") + " at " +
                        check.txt.name + ":");
        for (const auto& record : check.txt.records) {
            lines.push_back("  " + record);
        }
    }
    if (check.record) {
        if (!check.record->rua.empty()) {
            lines.push_back("Reports go to: " + joined(check.record->rua));
        }
        for (const auto& problem : check.record->problems) {
            lines.push_back("Problem: " + problem);
        }
    }
    lines.push_back("\nVerdict: " + grade_tls_rpt(check).reason);
    return lines;
}

Graded grade_tls_rpt(const TlsRptCheck& check, const findings::Profile& profile) {
    if (auto counted = grade_record_count(profile, check.txt, "TLS_RPT")) {
        return *counted;
    }
    if (!check.record->valid()) {
        return graded(profile, "TLS_RPT_INVALID", {{"problem", check.record->problems.front()}});
    }
    return graded(profile, "TLS_RPT_VALID", {{"rua", joined(check.record->rua)}});
}

} // namespace quorvane::dns::checks

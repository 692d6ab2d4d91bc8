#include "dns/checks/summary.h"

#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include "dns/checks/bimi.h"
#include "dns/checks/caa.h"
#include "dns/checks/mta_sts.h"
#include "dns/checks/tls_rpt.h"
#include "dns/dns_core.h"
#include "dns/reports/spf_verdict.h"
#include "exec/parallel.h"

namespace quorvane::dns::checks {

namespace {

constexpr std::array<std::string_view, 8> CHECKS = {"SPF",     "DMARC", "DKIM", "MTA-STS",
                                                    "TLS-RPT", "BIMI",  "CAA",  "DNSSEC"};
enum Index : std::size_t { SPF, DMARC, DKIM, MTA_STS, TLS_RPT, BIMI, CAA, DNSSEC };

// What one check hands back: its grade, and for the checks BIMI depends on
// or that depend on another, what the other needs.
struct Part {
    Graded graded;
    std::optional<DmarcGate> dmarc;
    std::optional<BimiCheck> bimi;
};

std::string after_verdict(const std::string& line) {
    constexpr std::string_view PREFIX = "Verdict: ";
    return line.starts_with(PREFIX) ? line.substr(PREFIX.size()) : line;
}

Graded grade_spf(const DNSCore& core, const std::string& domain) {
    spf::TxtLookups lookups(core);
    const spf::Verdict verdict = spf::verdict(lookups, domain);
    const std::string reason = after_verdict(verdict.line);
    switch (verdict.result) {
    case spf::Result::Fail:
    case spf::Result::SoftFail:
        return {Grade::Pass, reason};
    case spf::Result::Neutral:
    case spf::Result::SenderDependent:
        return {Grade::Warn, reason};
    case spf::Result::Pass:
    case spf::Result::None:
    case spf::Result::PermError:
        return {Grade::Fail, reason};
    case spf::Result::TempError:
        break;
    }
    return {Grade::Error, reason};
}

// The DMARC line and what BIMI needs of it, read from the DMARC report.
Part dmarc_part(const DNSCore& core, const std::string& domain) {
    const auto lines = core.build_dmarc_report(domain);
    Part part;
    const std::string& last = lines.back();
    if (last.starts_with("DMARC lookup failed: ")) {
        part.graded = {Grade::Error, "could not be determined \u2014 " + last};
        part.dmarc = DmarcGate{DmarcGate::State::Unknown, last};
    } else if (last == "No DMARC record found") {
        part.graded = {Grade::Fail, "no DMARC record at _dmarc." + domain};
        part.dmarc = DmarcGate{DmarcGate::State::NotEnforced, "no DMARC record"};
    } else {
        part.graded = {Grade::Info, std::to_string(lines.size() - 1) + " record" +
                                        (lines.size() == 2 ? "" : "s") + " at _dmarc." + domain};
        part.dmarc = DmarcGate{DmarcGate::State::Unknown, "the DMARC policy was not analysed"};
    }
    return part;
}

Graded grade_dkim(const DNSCore& core, const std::string& domain) {
    const auto lines = core.build_dkim_report(domain);
    std::vector<std::string> selectors;
    std::string failure;
    for (const auto& line : lines) {
        if (line.starts_with("\nSelector: ")) {
            selectors.push_back(line.substr(11));
        } else if (line.starts_with("  Lookup failed: ") && failure.empty()) {
            failure = line.substr(17);
        }
    }
    if (!failure.empty()) {
        return {Grade::Error, "could not be determined \u2014 " + failure};
    }
    if (selectors.empty()) {
        return {Grade::Info, "no key at the common selectors"};
    }
    std::string names;
    for (const auto& s : selectors) {
        names += (names.empty() ? "" : ", ") + s;
    }
    return {Grade::Info, "keys at " + names};
}

// The DNSSEC report's status line, graded.
Graded grade_dnssec(const DNSCore& core, const std::string& domain) {
    const std::string status = core.build_dnssec_report(domain).back();
    if (status.starts_with("DNSSEC is fully enabled")) {
        return {Grade::Pass, status};
    }
    if (status.starts_with("DNSSEC status could not be determined")) {
        return {Grade::Error, status};
    }
    return {Grade::Warn, status};
}

Part run_check(const DNSCore& core, const std::string& domain, std::size_t index) {
    switch (index) {
    case SPF:
        return {grade_spf(core, domain), {}, {}};
    case DMARC:
        return dmarc_part(core, domain);
    case DKIM:
        return {grade_dkim(core, domain), {}, {}};
    case MTA_STS:
        return {grade_mta_sts(check_mta_sts(core, domain)), {}, {}};
    case TLS_RPT:
        return {grade_tls_rpt(check_tls_rpt(core, domain)), {}, {}};
    case BIMI:
        return {{}, {}, check_bimi(core, domain)};
    case CAA:
        return {grade_caa(check_caa(core, domain)), {}, {}};
    default:
        break;
    }
    return {grade_dnssec(core, domain), {}, {}};
}

} // namespace

EmailSecuritySummary email_security_summary(const DNSCore& core, const std::string& domain) {
    auto parts = exec::ordered_parallel_map<Part>(
        CHECKS.size(), core.options().probe_concurrency, [&](std::size_t i) {
            try {
                return run_check(core, domain, i);
            } catch (const std::exception& e) {
                return Part{{Grade::Error, std::string("the check failed: ") + e.what()}, {}, {}};
            }
        });
    if (parts[BIMI].bimi) {
        const DmarcGate gate = parts[DMARC].dmarc.value_or(
            DmarcGate{DmarcGate::State::Unknown, "the DMARC check failed"});
        parts[BIMI].graded = grade_bimi(*parts[BIMI].bimi, gate);
    }
    EmailSecuritySummary summary;
    summary.domain = domain;
    for (std::size_t i = 0; i < CHECKS.size(); ++i) {
        summary.lines.push_back({std::string(CHECKS[i]), std::move(parts[i].graded)});
    }
    return summary;
}

std::vector<std::string> build_bimi_report(const DNSCore& core, const std::string& domain) {
    const BimiCheck check = check_bimi(core, domain);
    DmarcGate gate{DmarcGate::State::NotEnforced, ""};
    // The DMARC policy matters only to a record receivers could use.
    if (check.record && check.record->valid() && !check.record->declined) {
        gate = dmarc_part(core, domain).dmarc.value_or(gate);
    }
    return bimi_report(check, gate);
}

std::string summary_line_text(const SummaryLine& line) {
    return line.check + ": " + std::string(grade_word(line.graded.grade)) + " \u2014 " +
           line.graded.reason;
}

std::vector<std::string> summary_report(const EmailSecuritySummary& summary) {
    std::vector<std::string> lines = {"=== Email Security Summary for " + summary.domain + " ==="};
    for (const auto& line : summary.lines) {
        lines.push_back(summary_line_text(line));
    }
    return lines;
}

} // namespace quorvane::dns::checks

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
#include "dns/reports/dkim.h"
#include "dns/reports/dmarc.h"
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

Graded spf_line(const DNSCore& core, const std::string& domain) {
    spf::TxtLookups lookups(core);
    return grade_spf_verdict(spf::verdict(lookups, domain));
}

// The DMARC line and what BIMI needs of it, from the DMARC analysis.
Part dmarc_part(const DNSCore& core, const std::string& domain) {
    const DmarcAnalysis analysis = analyse_dmarc(core, domain);
    Part part;
    part.graded = grade_dmarc(analysis);
    part.dmarc = dmarc_gate(analysis);
    return part;
}

Graded dkim_line(const DNSCore& core, const std::string& domain) {
    return grade_dkim(analyse_dkim(core, domain));
}

Part run_check(const DNSCore& core, const std::string& domain, std::size_t index) {
    switch (index) {
    case SPF:
        return {spf_line(core, domain), {}, {}};
    case DMARC:
        return dmarc_part(core, domain);
    case DKIM:
        return {dkim_line(core, domain), {}, {}};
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
    return {grade_dnssec_chain(domain, core.validate_dnssec_chain(domain)), {}, {}};
}

// A refusing verdict said as what it means for mail: "mail from hosts the
// record does not list is refused (-all at acme.test)", any notes kept.
std::string refusal_reason(const spf::Verdict& verdict) {
    std::string text =
        verdict.result == spf::Result::Fail
            ? "mail from hosts the record does not list is refused"
            : "mail from hosts the record does not list is accepted but marked as suspect";
    text += " (" + (verdict.default_all.empty() ? verdict.reason : verdict.default_all) + ")";
    for (std::size_t i = 0; i < verdict.notes.size(); ++i) {
        text += (i == 0 ? " (" : "; ") + verdict.notes[i];
    }
    return verdict.notes.empty() ? text : text + ")";
}

} // namespace

Graded grade_spf_verdict(const spf::Verdict& verdict) {
    const std::string& reason = verdict.conclusion;
    switch (verdict.result) {
    case spf::Result::Fail:
    case spf::Result::SoftFail:
        return {Grade::Pass, refusal_reason(verdict)};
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

Graded grade_dmarc(const DmarcAnalysis& analysis) {
    const std::string& reason = analysis.conclusion;
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        return {Grade::Error, reason};
    case DmarcAnalysis::Status::NoPolicy:
        return {Grade::Fail, reason};
    case DmarcAnalysis::Status::Applies:
        break;
    }
    // Quarantine or reject on every failing message; none, or a policy on
    // part of the mail only, leaves spoofed mail delivered.
    return {analysis.enforced() ? Grade::Pass : Grade::Warn, reason};
}

DmarcGate dmarc_gate(const DmarcAnalysis& analysis) {
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        return {DmarcGate::State::Unknown, analysis.conclusion};
    case DmarcAnalysis::Status::NoPolicy:
        return {DmarcGate::State::NotEnforced, analysis.conclusion};
    case DmarcAnalysis::Status::Applies:
        break;
    }
    const std::string policy =
        std::string(policy_word(analysis.policy)) + ", pct=" + std::to_string(analysis.record.pct);
    return {analysis.enforced() ? DmarcGate::State::Enforced : DmarcGate::State::NotEnforced,
            policy};
}

// The DKIM line: every key found at the selectors probed, with its measured
// size, graded by the weakest.
Graded grade_dkim(const DkimAnalysis& analysis) {
    std::string keys;
    std::string failure;
    Grade grade = Grade::Pass;
    bool any_key = false;
    auto lower_to = [&grade](Grade g) {
        const auto rank = [](Grade x) { return x == Grade::Fail ? 2 : x == Grade::Warn ? 1 : 0; };
        if (rank(g) > rank(grade)) {
            grade = g;
        }
    };
    for (const DkimSelector& selector : analysis.selectors) {
        if (selector.state == DkimSelector::State::Failed) {
            if (failure.empty()) {
                failure = selector.selector + ": " + selector.failure;
            }
            continue;
        }
        if (selector.state == DkimSelector::State::NoKey) {
            keys += (keys.empty() ? "" : "; ") + selector.selector + " (alias to " +
                    selector.alias_target + ", no key there)";
            lower_to(Grade::Warn);
            continue;
        }
        for (const DkimKey& key : selector.keys) {
            std::string text = selector.selector + ": ";
            switch (key.verdict) {
            case DkimKey::Verdict::Pass:
            case DkimKey::Verdict::Warn:
            case DkimKey::Verdict::Fail:
                text += key.algorithm + " " + std::to_string(key.bits) + " bits";
                any_key = true;
                lower_to(key.verdict == DkimKey::Verdict::Pass   ? Grade::Pass
                         : key.verdict == DkimKey::Verdict::Warn ? Grade::Warn
                                                                 : Grade::Fail);
                break;
            case DkimKey::Verdict::Revoked:
                text += "revoked";
                break;
            case DkimKey::Verdict::Invalid:
                text += "invalid key";
                lower_to(Grade::Fail);
                break;
            }
            if (key.testing) {
                text += " (testing)";
            }
            keys += (keys.empty() ? "" : "; ") + text;
        }
    }
    // A selector that could not be asked may hold a key as weak as any: the
    // check is not complete.
    if (!failure.empty()) {
        return {Grade::Error, "could not be determined \u2014 " + failure +
                                  (keys.empty() ? "" : " (found: " + keys + ")")};
    }
    if (keys.empty()) {
        return {Grade::Info, "no key at the " + std::to_string(analysis.selectors_checked.size()) +
                                 " selectors probed"};
    }
    // Only revoked keys, or aliases without one: nothing signs.
    if (!any_key) {
        lower_to(Grade::Warn);
    }
    return {grade, keys};
}

Graded grade_dnssec_chain(const std::string& /*domain*/, const dnssec::ChainResult& chain) {
    // The validation report's verdict, "secure — the chain of trust holds ...".
    const std::string reason = std::string(dnssec::verdict_name(chain.verdict)) + " \u2014 " +
                               dnssec_verdict_detail(chain);
    switch (chain.verdict) {
    case dnssec::Verdict::Secure:
        return {Grade::Pass, reason};
    case dnssec::Verdict::Insecure:
        return {Grade::Warn, reason};
    case dnssec::Verdict::Bogus:
        return {Grade::Fail, reason};
    case dnssec::Verdict::Indeterminate:
        break;
    }
    return {Grade::Error, reason};
}

EmailSecuritySummary email_security_summary(const DNSCore& core, const std::string& domain) {
    // A name that does not exist has no mail security to grade: one line
    // says so. The TXT question is the SPF check's own, asked once.
    if (const LookupResult txt = core.lookup_txt(domain);
        txt.is_error() && txt.cause() == LookupResult::Cause::NxDomain) {
        return {domain, {{"DOMAIN", {Grade::Fail, domain + " does not exist (NXDOMAIN)"}}}};
    }
    auto parts = exec::ordered_parallel_map_on<Part>(
        core.options().executor.get(), CHECKS.size(), core.options().probe_concurrency,
        [&](std::size_t i) {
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

GradedReport bimi_graded_report(const DNSCore& core, const std::string& domain) {
    const BimiCheck check = check_bimi(core, domain);
    DmarcGate gate{DmarcGate::State::NotEnforced, ""};
    // The DMARC policy matters only to a record receivers could use.
    if (check.record && check.record->valid() && !check.record->declined) {
        gate = dmarc_gate(analyse_dmarc(core, domain));
    }
    return {bimi_report(check, gate), grade_bimi(check, gate)};
}

std::vector<std::string> build_bimi_report(const DNSCore& core, const std::string& domain) {
    return bimi_graded_report(core, domain).lines;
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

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

std::string after_verdict(const std::string& line) {
    constexpr std::string_view PREFIX = "Verdict: ";
    return line.starts_with(PREFIX) ? line.substr(PREFIX.size()) : line;
}

// A refusing verdict said as what it means for mail: "fail — no mechanism
// matches, so -all at acme.test applies" reads "mail from hosts the record
// does not list is refused (-all at acme.test)", any notes kept.
std::string refusal_reason(spf::Result result, const std::string& reason) {
    const std::string meaning =
        result == spf::Result::Fail
            ? "mail from hosts the record does not list is refused"
            : "mail from hosts the record does not list is accepted but marked as suspect";
    constexpr std::string_view SO = "no mechanism matches, so ";
    constexpr std::string_view APPLIES = " applies";
    const auto so = reason.find(SO);
    const auto applies = so == std::string::npos ? so : reason.find(APPLIES, so);
    if (applies == std::string::npos) {
        return meaning + " (" + reason + ")";
    }
    const auto term = so + SO.size();
    return meaning + " (" + reason.substr(term, applies - term) + ")" +
           reason.substr(applies + APPLIES.size());
}

Graded grade_spf(const DNSCore& core, const std::string& domain) {
    spf::TxtLookups lookups(core);
    const spf::Verdict verdict = spf::verdict(lookups, domain);
    const std::string reason = after_verdict(verdict.line);
    switch (verdict.result) {
    case spf::Result::Fail:
    case spf::Result::SoftFail:
        return {Grade::Pass, refusal_reason(verdict.result, reason)};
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

// The DMARC line and what BIMI needs of it, from the DMARC analysis.
Part dmarc_part(const DNSCore& core, const std::string& domain) {
    const DmarcAnalysis analysis = analyse_dmarc(core, domain);
    const std::string reason = after_verdict(analysis.verdict);
    Part part;
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        part.graded = {Grade::Error, reason};
        part.dmarc = DmarcGate{DmarcGate::State::Unknown, reason};
        return part;
    case DmarcAnalysis::Status::NoPolicy:
        part.graded = {Grade::Fail, reason};
        part.dmarc = DmarcGate{DmarcGate::State::NotEnforced, reason};
        return part;
    case DmarcAnalysis::Status::Applies:
        break;
    }
    const std::string policy =
        std::string(policy_word(analysis.policy)) + ", pct=" + std::to_string(analysis.record.pct);
    // Quarantine or reject on every failing message; none, or a policy on
    // part of the mail only, leaves spoofed mail delivered.
    part.graded = {analysis.enforced() ? Grade::Pass : Grade::Warn, reason};
    part.dmarc = DmarcGate{
        analysis.enforced() ? DmarcGate::State::Enforced : DmarcGate::State::NotEnforced, policy};
    return part;
}

// The DKIM line: every key found at the selectors probed, with its measured
// size, graded by the weakest.
Graded grade_dkim(const DNSCore& core, const std::string& domain) {
    const DkimAnalysis analysis = analyse_dkim(core, domain);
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
    return {grade_dnssec_chain(domain, core.validate_dnssec_chain(domain)), {}, {}};
}

} // namespace

Graded grade_dnssec_chain(const std::string& domain, const dnssec::ChainResult& chain) {
    // The validation report's verdict line, "Secure: ..." and so on, read as
    // "secure — ...".
    std::string reason = DNSCore::dnssec_chain_report(domain, chain).back();
    if (const auto colon = reason.find(": "); colon != std::string::npos) {
        reason =
            std::string(dnssec::verdict_name(chain.verdict)) + " — " + reason.substr(colon + 2);
    }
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

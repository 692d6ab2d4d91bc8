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
#include "dns/reports/spf.h"
#include "dns/reports/spf_verdict.h"
#include "exec/parallel.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::checks {

namespace {

constexpr std::array<std::string_view, 8> CHECKS = {"SPF",     "DMARC", "DKIM", "MTA-STS",
                                                    "TLS-RPT", "BIMI",  "CAA",  "DNSSEC"};
enum Index : std::size_t { SPF, DMARC, DKIM, MTA_STS, TLS_RPT, BIMI, CAA, DNSSEC };

// What one check hands back: its grade, for the checks BIMI depends on or
// that depend on another what the other needs, and the check's own report.
struct Part {
    Graded graded;
    std::optional<DmarcAnalysis> dmarc;
    std::optional<BimiCheck> bimi;
    std::vector<std::string> details{};
};

// Each check graded from its typed result, with the report its kind gives
// made from the same answers.
Part run_check(const DNSCore& core, const std::string& domain, std::size_t index) {
    switch (index) {
    case SPF: {
        SpfDeepReport report = spf_deep_report(core, domain);
        return {grade_spf_verdict(report.verdict), {}, {}, std::move(report.lines)};
    }
    case DMARC: {
        DmarcReport report = dmarc_analysis_report(core, domain);
        const Graded graded = grade_dmarc(report.analysis);
        return {graded, std::move(report.analysis), {}, std::move(report.lines)};
    }
    case DKIM: {
        DkimReport report = dkim_analysis_report(core, domain);
        return {grade_dkim(report.analysis), {}, {}, std::move(report.lines)};
    }
    case MTA_STS: {
        const MtaStsCheck check = check_mta_sts(core, domain);
        return {grade_mta_sts(check), {}, {}, mta_sts_report(check)};
    }
    case TLS_RPT: {
        const TlsRptCheck check = check_tls_rpt(core, domain);
        return {grade_tls_rpt(check), {}, {}, tls_rpt_report(check)};
    }
    case BIMI:
        return {{}, {}, check_bimi(core, domain), {}};
    case CAA: {
        const CaaCheck check = check_caa(core, domain);
        return {grade_caa(check), {}, {}, caa_report(check)};
    }
    default:
        break;
    }
    const dnssec::ChainResult chain = core.validate_dnssec_chain(domain);
    return {grade_dnssec_chain(domain, chain), {}, {}, DNSCore::dnssec_chain_report(domain, chain)};
}

// Why the DMARC analysis names no organizational domain.
std::string organizational_unknown(const DmarcAnalysis& analysis) {
    return "the organizational domain could not be determined (" +
           (analysis.failure.empty() ? analysis.conclusion : analysis.failure) + ")";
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
    // Quarantine or reject on every failing message; none, or a policy the
    // owner is still testing, leaves spoofed mail delivered.
    return {analysis.enforced() ? Grade::Pass : Grade::Warn, reason};
}

namespace {

// Why one record keeps BIMI away, or empty: sp or np at none, test mode,
// quarantine at a pct below 100 (the one place the older pct still counts).
std::string bimi_blocker(const DmarcRecord& r, DmarcPolicy requested, const std::string& at) {
    if (r.sp == DmarcPolicy::None) {
        return "sp=none at " + at;
    }
    if (r.np == DmarcPolicy::None) {
        return "np=none at " + at;
    }
    if (r.testing) {
        return "t=y (test mode) at " + at;
    }
    if (requested == DmarcPolicy::Quarantine && r.has_pct && r.pct < 100) {
        return "quarantine with pct=" + std::to_string(r.pct) + " at " + at;
    }
    return "";
}

} // namespace

DmarcGate dmarc_gate(const DmarcAnalysis& analysis) {
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        return {DmarcGate::State::Unknown, analysis.conclusion};
    case DmarcAnalysis::Status::NoPolicy:
        return {DmarcGate::State::NotEnforced, analysis.conclusion};
    case DmarcAnalysis::Status::Applies:
        break;
    }
    const auto not_enforced = [](std::string reason) {
        return DmarcGate{DmarcGate::State::NotEnforced, std::move(reason)};
    };
    if (analysis.requested == DmarcPolicy::None) {
        return not_enforced(analysis.conclusion);
    }
    const std::string at = "_dmarc." + analysis.record_domain;
    if (std::string why = bimi_blocker(analysis.record, analysis.requested, at); !why.empty()) {
        return not_enforced(why);
    }
    if (!analysis.organizational_domain) {
        return {DmarcGate::State::Unknown,
                "the organizational domain could not be determined, nor its policy"};
    }
    // The organizational domain's own record, when it is not the one above.
    const std::string& org = *analysis.organizational_domain;
    if (analysis.organizational_record &&
        util::lower(util::strip_trailing_dots(analysis.record_domain)) != org) {
        const DmarcRecord& o = *analysis.organizational_record;
        const std::string org_at = "_dmarc." + org;
        if (!o.p || *o.p == DmarcPolicy::None) {
            return not_enforced("p=" + std::string(o.p ? "none" : "(missing)") +
                                " at the organizational domain's " + org_at);
        }
        if (std::string why = bimi_blocker(o, *o.p, org_at); !why.empty()) {
            return not_enforced(why);
        }
    }
    return {DmarcGate::State::Enforced, analysis.conclusion};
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
        core.session().executor.get(), CHECKS.size(), core.config().probe_concurrency,
        [&](std::size_t i) {
            try {
                return run_check(core, domain, i);
            } catch (const std::exception& e) {
                return Part{
                    {Grade::Error, std::string("the check failed: ") + e.what()}, {}, {}, {}};
            }
        });
    if (parts[BIMI].bimi) {
        BimiCheck& bimi = *parts[BIMI].bimi;
        const std::optional<DmarcAnalysis>& dmarc = parts[DMARC].dmarc;
        // The organizational domain's record, when the domain has none, is
        // asked only now: the DMARC check's tree walk names that domain.
        bimi_fallback(core, bimi, dmarc ? dmarc->organizational_domain : std::nullopt,
                      dmarc ? organizational_unknown(*dmarc) : "the DMARC check failed");
        const DmarcGate gate = dmarc
                                   ? dmarc_gate(*dmarc)
                                   : DmarcGate{DmarcGate::State::Unknown, "the DMARC check failed"};
        parts[BIMI].graded = grade_bimi(bimi, gate);
        parts[BIMI].details = bimi_report(bimi, gate);
    }
    EmailSecuritySummary summary;
    summary.domain = domain;
    for (std::size_t i = 0; i < CHECKS.size(); ++i) {
        summary.lines.push_back(
            {std::string(CHECKS[i]), std::move(parts[i].graded), std::move(parts[i].details)});
    }
    return summary;
}

GradedReport bimi_graded_report(const DNSCore& core, const std::string& domain) {
    BimiCheck check = check_bimi(core, domain);
    DmarcGate gate{DmarcGate::State::NotEnforced, ""};
    // The DMARC analysis names the organizational domain to fall back to, and
    // its policy matters only to a record receivers could use.
    std::optional<DmarcAnalysis> dmarc;
    if (needs_bimi_fallback(check)) {
        dmarc = analyse_dmarc(core, domain);
        bimi_fallback(core, check, dmarc->organizational_domain, organizational_unknown(*dmarc));
    }
    if (check.record && check.record->valid() && !check.record->declined) {
        if (!dmarc) {
            dmarc = analyse_dmarc(core, domain);
        }
        gate = dmarc_gate(*dmarc);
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

#include "dns/checks/summary.h"

#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include "dns/checks/bimi.h"
#include "dns/checks/caa.h"
#include "dns/checks/mta_sts.h"
#include "dns/checks/tags.h"
#include "dns/checks/tls_rpt.h"
#include "dns/dns_core.h"
#include "dns/reports/dkim.h"
#include "dns/reports/dmarc.h"
#include "dns/reports/reports.h"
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
    const findings::Profile& profile = core.config().profile;
    switch (index) {
    case SPF: {
        SpfDeepReport report = spf_deep_report(core, domain);
        return {grade_spf_verdict(report.verdict, profile), {}, {}, std::move(report.lines)};
    }
    case DMARC: {
        DmarcReport report = dmarc_analysis_report(core, domain);
        Graded graded = grade_dmarc(report.analysis, profile);
        return {std::move(graded), std::move(report.analysis), {}, std::move(report.lines)};
    }
    case DKIM: {
        DkimReport report = dkim_analysis_report(core, domain);
        return {grade_dkim(report.analysis, profile), {}, {}, std::move(report.lines)};
    }
    case MTA_STS: {
        const MtaStsCheck check = check_mta_sts(core, domain);
        return {grade_mta_sts(check, profile), {}, {}, mta_sts_report(check)};
    }
    case TLS_RPT: {
        const TlsRptCheck check = check_tls_rpt(core, domain);
        return {grade_tls_rpt(check, profile), {}, {}, tls_rpt_report(check)};
    }
    case BIMI:
        return {{}, {}, check_bimi(core, domain), {}};
    case CAA: {
        const CaaCheck check = check_caa(core, domain);
        return {grade_caa(check, profile), {}, {}, caa_report(check)};
    }
    default:
        break;
    }
    const dnssec::ChainResult chain = validate_dnssec(core, domain);
    return {grade_dnssec_chain(domain, chain, profile), {}, {}, dnssec_chain_report(domain, chain)};
}

// Why the DMARC analysis names no organizational domain.
std::string organizational_unknown(const DmarcAnalysis& analysis) {
    return "the organizational domain could not be determined (" +
           (analysis.failure.empty() ? analysis.conclusion : analysis.failure) + ")";
}

// A refusing verdict's arguments: the all term that applied ("-all at
// acme.test"), or the reason, and the notes.
findings::Args refusal_args(const spf::Verdict& verdict) {
    std::string notes;
    for (std::size_t i = 0; i < verdict.notes.size(); ++i) {
        notes += (i == 0 ? "" : "; ") + verdict.notes[i];
    }
    return {{"all", verdict.default_all.empty() ? verdict.reason : verdict.default_all},
            {"notes", std::move(notes)}};
}

} // namespace

Graded grade_spf_verdict(const spf::Verdict& verdict, const findings::Profile& profile) {
    const auto concluded = [&](std::string_view tag) {
        return graded(profile, tag, {{"conclusion", verdict.conclusion}});
    };
    switch (verdict.result) {
    case spf::Result::Fail:
        return graded(profile, "SPF_REFUSES_UNLISTED", refusal_args(verdict));
    case spf::Result::SoftFail:
        return graded(profile, "SPF_MARKS_UNLISTED", refusal_args(verdict));
    case spf::Result::Neutral:
        return concluded("SPF_NEUTRAL");
    case spf::Result::SenderDependent:
        return concluded("SPF_SENDER_DEPENDENT");
    case spf::Result::Pass:
        return concluded("SPF_ACCEPTS_UNLISTED");
    case spf::Result::None:
        return concluded("SPF_NO_RECORD");
    case spf::Result::PermError:
        return concluded("SPF_PERMERROR");
    case spf::Result::TempError:
        break;
    }
    return concluded("SPF_TEMPERROR");
}

Graded grade_dmarc(const DmarcAnalysis& analysis, const findings::Profile& profile) {
    const auto concluded = [&](std::string_view tag) {
        return graded(profile, tag, {{"conclusion", analysis.conclusion}});
    };
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        return concluded("DMARC_INDETERMINATE");
    case DmarcAnalysis::Status::NoPolicy:
        return concluded("DMARC_NO_POLICY");
    case DmarcAnalysis::Status::Applies:
        break;
    }
    // Quarantine or reject on every failing message; none, or a policy the
    // owner is still testing, leaves spoofed mail delivered.
    return concluded(analysis.enforced() ? "DMARC_ENFORCED" : "DMARC_NOT_ENFORCED");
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
// size, tagged by the weakest (the tag the profile grades gravest).
Graded grade_dkim(const DkimAnalysis& analysis, const findings::Profile& profile) {
    std::string keys;
    std::string failed_selector;
    std::string failure;
    std::string_view tag = "DKIM_KEYS_STRONG";
    bool any_key = false;
    const auto lower_to = [&](std::string_view candidate) {
        tag = gravest(profile, tag, candidate);
    };
    for (const DkimSelector& selector : analysis.selectors) {
        if (selector.state == DkimSelector::State::Failed) {
            if (failed_selector.empty()) {
                failed_selector = selector.selector;
                failure = selector.failure;
            }
            continue;
        }
        if (selector.state == DkimSelector::State::NoKey) {
            keys += (keys.empty() ? "" : "; ") + selector.selector + " (alias to " +
                    selector.alias_target + ", no key there)";
            lower_to("DKIM_ALIAS_WITHOUT_KEY");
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
                lower_to(dkim_key_tag(key.verdict));
                break;
            case DkimKey::Verdict::Revoked:
                text += "revoked";
                break;
            case DkimKey::Verdict::Invalid:
                text += "invalid key";
                lower_to(dkim_key_tag(key.verdict));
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
    if (!failed_selector.empty()) {
        return graded(profile, "DKIM_SELECTOR_FAILED",
                      {{"selector", failed_selector}, {"failure", failure}, {"found", keys}});
    }
    if (keys.empty()) {
        return graded(profile, "DKIM_NO_KEY",
                      {{"selectors", findings::number(analysis.selectors_checked.size())}});
    }
    // Only revoked keys, or aliases without one: nothing signs.
    if (!any_key) {
        lower_to("DKIM_NOTHING_SIGNS");
    }
    return graded(profile, tag, {{"keys", keys}});
}

Graded grade_dnssec_chain(const std::string& /*domain*/, const dnssec::ChainResult& chain,
                          const findings::Profile& profile) {
    // The validation report's verdict, "secure — the chain of trust holds ...".
    findings::Args args = {{"verdict", std::string(dnssec::verdict_name(chain.verdict))},
                           {"detail", dnssec_verdict_detail(chain)}};
    switch (chain.verdict) {
    case dnssec::Verdict::Secure:
        return graded(profile, "DNSSEC_SECURE", std::move(args));
    case dnssec::Verdict::Insecure:
        return graded(profile, "DNSSEC_INSECURE", std::move(args));
    case dnssec::Verdict::Bogus:
        return graded(profile, "DNSSEC_BOGUS", std::move(args));
    case dnssec::Verdict::Indeterminate:
        break;
    }
    return graded(profile, "DNSSEC_INDETERMINATE", std::move(args));
}

EmailSecuritySummary email_security_summary(const DNSCore& core, const std::string& domain) {
    // A name that does not exist has no mail security to grade: one line
    // says so. The TXT question is the SPF check's own, asked once.
    if (const LookupResult txt = core.lookup_txt(domain);
        txt.is_error() && txt.cause() == LookupResult::Cause::NxDomain) {
        return {
            domain,
            {{"DOMAIN", graded(core.config().profile, "SUMMARY_NO_DOMAIN", {{"domain", domain}})}}};
    }
    auto parts = exec::ordered_parallel_map_on<Part>(
        core.session().executor.get(), CHECKS.size(), core.config().probe_concurrency,
        [&](std::size_t i) {
            try {
                return run_check(core, domain, i);
            } catch (const std::exception& e) {
                return Part{graded(core.config().profile, "SUMMARY_CHECK_FAILED",
                                   {{"error", std::string(e.what())}}),
                            {},
                            {},
                            {}};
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
        parts[BIMI].graded = grade_bimi(bimi, gate, core.config().profile);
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
    return {bimi_report(check, gate), grade_bimi(check, gate, core.config().profile)};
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

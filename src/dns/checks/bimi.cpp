#include "dns/checks/bimi.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "dns/checks/record_fields.h"
#include "dns/checks/tags.h"
#include "dns/dns_core.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::checks {

namespace {

enum class Outcome { Valid, Declined, Invalid, Several, Absent, Failed };

bool is_wsp(char c) {
    return c == ' ' || c == '\t';
}

// The suffixes of image formats other than BIMI's two, SVG and SVGZ.
constexpr std::string_view OTHER_IMAGE_SUFFIXES[] = {"apng", "avif", "bmp",  "gif",  "heic", "heif",
                                                     "ico",  "jfif", "jpe",  "jpeg", "jpg",  "jxl",
                                                     "png",  "tif",  "tiff", "webp"};

// The suffix the last segment of an https URL's path ends in ("png" for
// https://brand.test/logo.png?v=2), lower-case; empty when it has none.
std::string path_suffix(std::string_view url) {
    const std::size_t authority = url.find("//");
    if (authority == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(authority + 2);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    const std::string_view path = rest.substr(slash);
    const std::string_view segment = path.substr(path.rfind('/') + 1);
    const std::size_t dot = segment.rfind('.');
    return dot == std::string_view::npos ? std::string() : util::lower(segment.substr(dot + 1));
}

Outcome outcome_of(const BimiCheck& check) {
    if (check.txt.status == PolicyTxt::Status::Failed || !check.fallback_failure.empty()) {
        return Outcome::Failed;
    }
    if (check.txt.records.empty()) {
        return Outcome::Absent;
    }
    if (check.txt.records.size() > 1) {
        return Outcome::Several;
    }
    if (!check.record->valid()) {
        return Outcome::Invalid;
    }
    return check.record->declined ? Outcome::Declined : Outcome::Valid;
}

} // namespace

bool is_bimi_record(std::string_view bytes) {
    if (!bytes.starts_with('v')) {
        return false;
    }
    std::size_t i = 1;
    while (i < bytes.size() && is_wsp(bytes[i])) {
        ++i;
    }
    if (i == bytes.size() || bytes[i] != '=') {
        return false;
    }
    ++i;
    while (i < bytes.size() && is_wsp(bytes[i])) {
        ++i;
    }
    const std::string_view version = BIMI_VERSION.substr(BIMI_VERSION.find('=') + 1);
    if (bytes.substr(i, version.size()) != version) {
        return false;
    }
    i += version.size();
    return i == bytes.size() || bytes[i] == ';' || is_wsp(bytes[i]);
}

BimiRecord parse_bimi(std::string_view record) {
    BimiRecord out;
    const auto fields = record_fields(record);
    std::set<std::string> seen;
    bool has_logo = false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RecordField& field = fields[i];
        const std::string tag = util::lower(field.name);
        if (i == 0) {
            if (field.name != "v" || field.value != "BIMI1") {
                out.problems.emplace_back("the first tag must be v=BIMI1");
            }
            seen.insert(tag);
            continue;
        }
        if (tag.empty() && !field.has_equals) {
            out.problems.emplace_back("an empty tag between two ';'");
            continue;
        }
        if (!field.has_equals) {
            out.problems.push_back("'" + field.name + "' is not a tag=value pair");
            continue;
        }
        if (!seen.insert(tag).second) {
            out.problems.push_back("the tag " + tag + "= is given more than once");
            continue;
        }
        if (tag == "l") {
            has_logo = true;
            out.logo = field.value;
            out.declined = field.value.empty();
            if (const std::string problem = uri_problem(field.value, {"https"});
                !field.value.empty() && !problem.empty()) {
                out.problems.push_back("l= must be an https URL of the logo: '" + field.value +
                                       "' is " + problem);
            } else if (const std::string suffix = path_suffix(field.value);
                       std::find(std::begin(OTHER_IMAGE_SUFFIXES), std::end(OTHER_IMAGE_SUFFIXES),
                                 suffix) != std::end(OTHER_IMAGE_SUFFIXES)) {
                out.problems.push_back("l= must name an SVG image (.svg or .svgz): '" +
                                       field.value + "' ends in ." + suffix);
            }
        } else if (tag == "a") {
            out.authority = field.value;
            if (const std::string problem = uri_problem(field.value, {"https"});
                !field.value.empty() && !problem.empty()) {
                out.problems.push_back("a= must be an https URL of the evidence document: '" +
                                       field.value + "' is " + problem);
            }
        }
    }
    if (!has_logo) {
        out.problems.emplace_back("no l= tag: the record names no logo and declines nothing");
    }
    return out;
}

BimiCheck check_bimi(const DNSCore& core, const std::string& domain) {
    BimiCheck check;
    check.domain = domain;
    check.txt = policy_txt(core, "default._bimi." + domain, is_bimi_record);
    if (check.txt.records.size() == 1) {
        check.record = parse_bimi(check.txt.records.front());
    }
    return check;
}

bool needs_bimi_fallback(const BimiCheck& check) {
    return check.own_name.empty() && check.fallback_failure.empty() &&
           check.txt.status == PolicyTxt::Status::Answered && check.txt.records.empty();
}

void bimi_fallback(const DNSCore& core, BimiCheck& check,
                   const std::optional<std::string>& organizational_domain,
                   const std::string& unknown_reason) {
    if (!needs_bimi_fallback(check)) {
        return;
    }
    if (!organizational_domain) {
        check.fallback_failure = unknown_reason;
        return;
    }
    if (*organizational_domain == util::lower(util::strip_trailing_dots(check.domain))) {
        return;
    }
    check.own_name = check.txt.name;
    check.txt = policy_txt(core, "default._bimi." + *organizational_domain, is_bimi_record);
    if (check.txt.records.size() == 1) {
        check.record = parse_bimi(check.txt.records.front());
    }
}

std::vector<std::string> bimi_report(const BimiCheck& check, const DmarcGate& dmarc) {
    std::vector<std::string> lines = {"=== BIMI Report for " + check.domain + " ==="};
    const Outcome outcome = outcome_of(check);
    if (!check.own_name.empty()) {
        lines.push_back("No BIMI record at " + check.own_name +
                        "; receivers look at the organizational domain's, " + check.txt.name);
    }
    if (outcome != Outcome::Failed && !check.txt.records.empty()) {
        lines.push_back("Record" + std::string(check.txt.records.size() > 1 ? "s" : "") + " at " +
                        check.txt.name + ":");
        for (const auto& record : check.txt.records) {
            lines.push_back("  " + record);
        }
    }
    if (check.record) {
        if (!check.record->logo.empty()) {
            lines.push_back("Logo: " + check.record->logo);
        }
        if (!check.record->authority.empty()) {
            lines.push_back("Evidence document: " + check.record->authority);
        }
        for (const auto& problem : check.record->problems) {
            lines.push_back("Problem: " + problem);
        }
    }
    if (outcome == Outcome::Valid) {
        lines.push_back("DMARC: " + dmarc.reason);
    }
    lines.push_back("\nVerdict: " + grade_bimi(check, dmarc).reason);
    return lines;
}

Graded grade_bimi(const BimiCheck& check, const DmarcGate& dmarc,
                  const findings::Profile& profile) {
    if (!check.fallback_failure.empty()) {
        return graded(profile, "BIMI_FALLBACK_FAILED",
                      {{"name", check.txt.name}, {"failure", check.fallback_failure}});
    }
    if (!check.own_name.empty() && check.txt.status == PolicyTxt::Status::Answered &&
        check.txt.records.empty()) {
        return graded(profile, "BIMI_ABSENT_WITH_FALLBACK",
                      {{"name", check.own_name}, {"fallback", check.txt.name}});
    }
    if (auto counted = grade_record_count(profile, check.txt, "BIMI")) {
        return *counted;
    }
    if (!check.record->valid()) {
        return graded(profile, "BIMI_INVALID", {{"problem", check.record->problems.front()}});
    }
    if (check.record->declined) {
        return graded(profile, "BIMI_DECLINED", {});
    }
    switch (dmarc.state) {
    case DmarcGate::State::Enforced:
        return graded(profile, "BIMI_CONSIDERED", {{"dmarc", dmarc.reason}});
    case DmarcGate::State::NotEnforced:
        return graded(profile, "BIMI_DMARC_NOT_ENFORCED", {{"dmarc", dmarc.reason}});
    case DmarcGate::State::Unknown:
        break;
    }
    return graded(profile, "BIMI_DMARC_UNKNOWN", {{"dmarc", dmarc.reason}});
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

// Why the DMARC analysis names no organizational domain.
std::string organizational_unknown(const DmarcAnalysis& analysis) {
    return "the organizational domain could not be determined (" +
           (analysis.failure.empty() ? analysis.conclusion : analysis.failure) + ")";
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

GradedReport bimi_graded_report(const DNSCore& core, BimiCheck check, const DmarcAnalysis* dmarc) {
    bimi_fallback(core, check, dmarc ? dmarc->organizational_domain : std::nullopt,
                  dmarc ? organizational_unknown(*dmarc) : "the DMARC check failed");
    const DmarcGate gate =
        dmarc ? dmarc_gate(*dmarc) : DmarcGate{DmarcGate::State::Unknown, "the DMARC check failed"};
    return {bimi_report(check, gate), grade_bimi(check, gate, core.config().profile)};
}

} // namespace quorvane::dns::checks

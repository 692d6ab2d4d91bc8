// The DKIM selector scan: TXT, then CNAME, records of the common selectors,
// asked of the default profile directly, never the lookup chain; and the
// analysis that follows them in the report tools: every key record's tags,
// its key measured, a verdict per selector.

#include "dns/reports/dkim.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/dkim_key.h"
#include "dns/reports/reports.h"
#include "dns/reports/tag_list.h"
#include "exec/parallel.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

using util::strip_trailing_dots;

namespace {

// The selector lookups behind one selector's report lines.
struct SelectorLookups {
    std::string selector;
    LookupResult txt = LookupResult::list({});
    std::optional<LookupResult> cname;     // asked when TXT found nothing
    std::optional<LookupResult> alias_txt; // the CNAME target's TXT, when followed
};

SelectorLookups lookup_selector(const DNSCore& core, const std::string& domain,
                                const std::string& selector, bool follow_alias) {
    SelectorLookups found;
    found.selector = selector;
    const std::string name = selector + "._domainkey." + domain;
    found.txt = core.resolve_default(name, "TXT");
    if (found.txt.has_records()) {
        return found;
    }
    found.cname = core.resolve_default(name, "CNAME");
    if (follow_alias && found.cname->has_records()) {
        found.alias_txt = core.resolve_default(found.cname->records().front(), "TXT");
    }
    return found;
}

// The report's lines of one selector; empty when it holds nothing. A key
// record split into several strings shows as one piece, as verifiers read it.
std::vector<std::string> selector_lines(const SelectorLookups& found) {
    const std::string& selector = found.selector;
    if (found.txt.has_records()) {
        std::vector<std::string> lines = {"\nSelector: " + selector, "  Type: TXT"};
        for (const auto& text : found.txt.records()) {
            lines.push_back("    " + util::joined_presentation(text));
        }
        return lines;
    }
    // The default profile follows aliases, so a CNAME answer here means the
    // alias's target holds no TXT record (or doesn't exist).
    if (found.cname && found.cname->has_records()) {
        return {"\nSelector: " + selector, "  Type: CNAME",
                "    " + strip_trailing_dots(found.cname->records().front())};
    }
    // Nothing found, but a question the servers did not answer leaves the
    // selector open: it is reported, never dropped as absent.
    if (found.txt.failed_to_answer()) {
        return {"\nSelector: " + selector, "  Lookup failed: " + found.txt.message()};
    }
    if (found.cname && found.cname->failed_to_answer()) {
        return {"\nSelector: " + selector, "  Lookup failed: " + found.cname->message()};
    }
    return {};
}

std::vector<DkimKey> read_keys(const LookupResult& txt, const findings::Profile& profile) {
    std::vector<DkimKey> keys;
    for (const auto& text : txt.records()) {
        keys.push_back(parse_dkim_key_record(util::joined_character_strings(text), profile));
    }
    return keys;
}

// What a selector holds, or no value when it holds nothing.
std::optional<DkimSelector> read_selector(const SelectorLookups& found,
                                          const findings::Profile& profile) {
    DkimSelector selector;
    selector.selector = found.selector;
    if (found.txt.has_records()) {
        selector.keys = read_keys(found.txt, profile);
        return selector;
    }
    if (found.cname && found.cname->has_records()) {
        selector.alias_target = strip_trailing_dots(found.cname->records().front());
        if (found.alias_txt && found.alias_txt->has_records()) {
            selector.keys = read_keys(*found.alias_txt, profile);
        } else if (found.alias_txt && found.alias_txt->failed_to_answer()) {
            selector.state = DkimSelector::State::Failed;
            selector.failure = found.alias_txt->message();
        } else {
            selector.state = DkimSelector::State::NoKey;
        }
        return selector;
    }
    for (const LookupResult* r : {&found.txt, found.cname ? &*found.cname : nullptr}) {
        if (r != nullptr && r->failed_to_answer()) {
            selector.state = DkimSelector::State::Failed;
            selector.failure = r->message();
            return selector;
        }
    }
    return std::nullopt;
}

bool is_label_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string key_line(const std::string& who, const DkimKey& key, const findings::Profile& profile) {
    std::string line = who + ": " + verdict_word(key.verdict, profile);
    if (key.bits > 0) {
        line +=
            " \u2014 " + tags::printable(key.algorithm) + ", " + std::to_string(key.bits) + " bits";
        if (!key.reason.empty()) {
            line += ": " + key.reason;
        }
    } else if (!key.reason.empty()) {
        line += " \u2014 " + key.reason;
    }
    if (key.testing) {
        line += " (testing mode, t=y)";
    }
    return line;
}

std::vector<std::string> analysis_lines(const std::vector<std::string>& checked,
                                        const std::vector<DkimSelector>& selectors,
                                        const findings::Profile& profile) {
    std::string names;
    for (const auto& name : checked) {
        names += (names.empty() ? "" : ", ") + name;
    }
    std::vector<std::string> lines = {"Selectors checked: " + names};
    if (selectors.empty()) {
        lines.push_back("No key found under the " + std::to_string(checked.size()) +
                        " selectors checked");
    }
    for (const DkimSelector& s : selectors) {
        const std::string who =
            s.alias_target.empty() ? s.selector : s.selector + " \u2192 " + s.alias_target;
        switch (s.state) {
        case DkimSelector::State::Failed:
            lines.push_back(who + ": could not be checked \u2014 lookup failed: " + s.failure);
            break;
        case DkimSelector::State::NoKey:
            lines.push_back(who + ": no key \u2014 the alias target holds no TXT record");
            break;
        case DkimSelector::State::Keys:
            for (std::size_t i = 0; i < s.keys.size(); ++i) {
                const std::string record = s.keys.size() == 1
                                               ? who
                                               : who + " (record " + std::to_string(i + 1) +
                                                     " of " + std::to_string(s.keys.size()) + ")";
                lines.push_back(key_line(record, s.keys[i], profile));
                for (const auto& finding : s.keys[i].findings) {
                    lines.push_back("  " + finding);
                }
            }
            break;
        }
    }
    return lines;
}

} // namespace

std::string_view dkim_key_tag(DkimKey::Verdict verdict) {
    switch (verdict) {
    case DkimKey::Verdict::Pass:
        return "DKIM_KEYS_STRONG";
    case DkimKey::Verdict::Warn:
        return "DKIM_KEY_WEAK";
    case DkimKey::Verdict::Fail:
        return "DKIM_KEY_REFUSED";
    case DkimKey::Verdict::Revoked:
        return "";
    case DkimKey::Verdict::Invalid:
        break;
    }
    return "DKIM_KEY_INVALID";
}

std::string verdict_word(DkimKey::Verdict verdict, const findings::Profile& profile) {
    switch (verdict) {
    case DkimKey::Verdict::Pass:
    case DkimKey::Verdict::Warn:
    case DkimKey::Verdict::Fail:
        return std::string(findings::level_word(profile.level(dkim_key_tag(verdict))));
    case DkimKey::Verdict::Revoked:
        return "revoked";
    case DkimKey::Verdict::Invalid:
        break;
    }
    return "invalid";
}

DkimKey parse_dkim_key_record(std::string_view bytes, const findings::Profile& profile) {
    // RFC 8301 3.2: verifiers refuse RSA keys under 1024 bits; 2048 and more
    // is what signers should use (the default profile's bands).
    const std::int64_t rsa_min_bits = profile.threshold("dkim.rsa.min_bits");
    const std::int64_t rsa_good_bits = profile.threshold("dkim.rsa.good_bits");
    DkimKey key;
    key.algorithm = "rsa";
    // Tag names and values compare exactly (RFC 6376 3.2).
    const tags::TagList list = tags::parse(bytes, false);
    key.findings = list.errors;
    if (list.empty_part) {
        key.findings.emplace_back(
            "Empty tag: a tag list holds a tag between every two ';' and may end in one ';'");
    }
    const auto invalid = [&](std::string reason) {
        key.verdict = DkimKey::Verdict::Invalid;
        key.bits = 0;
        if (key.reason.empty()) {
            key.reason = std::move(reason);
        }
    };
    const auto tag_error = [&](const tags::Tag& tag, const std::string& rule) {
        key.findings.push_back("Invalid tag '" + tag.name + "=" + tags::printable(tag.value) +
                               "': " + rule);
    };

    bool usable_for_mail = true;
    bool hash_usable = true;
    for (const tags::Tag& tag : list.tags) {
        const std::string& n = tag.name;
        const std::string& v = tag.value;
        if (n == "v") {
            if (&tag != &list.tags.front()) {
                tag_error(tag, "v=DKIM1 must be the first tag");
                invalid("v= is not the first tag");
            } else if (v != "DKIM1") {
                tag_error(tag, "the version is DKIM1");
                invalid("v= is not DKIM1");
            }
        } else if (n == "k") {
            key.algorithm = v;
            if (v != "rsa" && v != "ed25519") {
                tag_error(tag, "k is rsa or ed25519");
            }
        } else if (n == "h") {
            const auto hashes = tags::split_list(v, ':');
            hash_usable = std::find(hashes.begin(), hashes.end(), "sha256") != hashes.end();
            if (!hash_usable) {
                tag_error(tag, "verifiers accept sha256 signatures only (rsa-sha1 is refused)");
            }
        } else if (n == "s") {
            const auto services = tags::split_list(v, ':');
            usable_for_mail =
                std::find(services.begin(), services.end(), "*") != services.end() ||
                std::find(services.begin(), services.end(), "email") != services.end();
            if (!usable_for_mail) {
                tag_error(tag, "the service types hold neither email nor *");
            }
        } else if (n == "t") {
            for (const auto& flag : tags::split_list(v, ':')) {
                if (flag == "y") {
                    key.testing = true;
                } else if (flag != "s") {
                    key.findings.push_back("Note: unknown flag '" + tags::printable(flag) +
                                           "' in t= is ignored by verifiers");
                }
            }
        } else if (n != "p" && n != "n") {
            key.findings.push_back("Note: unknown tag '" + n + "' is ignored by verifiers");
        }
    }

    // A repeated tag, a part that is no tag or an empty one makes the whole
    // record invalid (RFC 6376 3.6.1, 6.1.2).
    if (!list.errors.empty() || list.empty_part) {
        invalid(list.has_duplicate ? "a tag appears twice" : "the record is not a tag list");
    }
    const tags::Tag* p = list.find("p");
    if (p == nullptr) {
        key.findings.emplace_back("Missing tag 'p': the public key is required");
        invalid("no p= tag");
    }
    if (key.algorithm != "rsa" && key.algorithm != "ed25519") {
        invalid("k=" + tags::printable(key.algorithm) + " is not a key type verifiers know");
    }
    if (!key.reason.empty()) {
        return key;
    }
    if (p->value.empty()) {
        key.verdict = DkimKey::Verdict::Revoked;
        key.reason = "p= is empty";
        return key;
    }
    const auto der = dkim::decode_base64(p->value);
    if (!der) {
        invalid("p= is not base64");
        return key;
    }
    const dkim::Measured measured =
        key.algorithm == "rsa" ? dkim::measure_rsa(*der) : dkim::measure_ed25519(*der);
    if (!measured.problem.empty()) {
        invalid(measured.problem);
        return key;
    }
    key.bits = measured.bits;
    if (!usable_for_mail) {
        key.verdict = DkimKey::Verdict::Fail;
        key.reason = "s= excludes email: verifiers ignore this key for mail";
    } else if (!hash_usable) {
        key.verdict = DkimKey::Verdict::Fail;
        key.reason = "h= allows no sha256 signatures";
    } else if (key.algorithm == "ed25519" || key.bits >= rsa_good_bits) {
        key.verdict = DkimKey::Verdict::Pass;
    } else if (key.bits >= rsa_min_bits) {
        key.verdict = DkimKey::Verdict::Warn;
        key.reason = std::to_string(rsa_good_bits) + " bits or more recommended";
    } else {
        key.verdict = DkimKey::Verdict::Fail;
        key.reason = "verifiers refuse RSA keys under " + std::to_string(rsa_min_bits) + " bits";
    }
    return key;
}

std::optional<std::string> dkim_selector_problem(std::string_view selector) {
    const std::string shown = "Invalid selector '" + tags::printable(selector) + "': ";
    if (selector.empty()) {
        return shown + "a selector is not empty";
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = selector.find('.', start);
        const std::string_view label = selector.substr(start, dot - start);
        if (!std::all_of(label.begin(), label.end(), is_label_byte)) {
            return shown + "a selector holds letters, digits, hyphens and dots only";
        }
        if (label.empty()) {
            return shown + "a selector's labels are separated by single dots";
        }
        if (label.size() > 63) {
            return shown + "a label is at most 63 characters long";
        }
        if (label.front() == '-' || label.back() == '-') {
            return shown + "a label neither begins nor ends with a hyphen";
        }
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return std::nullopt;
}

DkimSelectorList parse_dkim_selector_list(std::string_view text) {
    DkimSelectorList list;
    std::string name;
    const auto take = [&] {
        if (name.empty()) {
            return;
        }
        if (list.problem.empty()) {
            if (auto problem = dkim_selector_problem(name)) {
                list.problem = std::move(*problem);
            } else {
                list.names.push_back(name);
            }
        }
        name.clear();
    };
    for (const char c : text) {
        if (c == ',' || util::is_space(c)) {
            take();
        } else {
            name += c;
        }
    }
    take();
    if (!list.problem.empty()) {
        list.names.clear();
    }
    return list;
}

std::vector<std::string> dkim_selectors_to_check(const std::vector<std::string>& extra) {
    std::vector<std::string> selectors(DKIM_SELECTORS.begin(), DKIM_SELECTORS.end());
    for (const auto& name : extra) {
        const std::string key = util::lower(name);
        if (std::none_of(selectors.begin(), selectors.end(),
                         [&](const std::string& s) { return util::lower(s) == key; })) {
            selectors.push_back(name);
        }
    }
    return selectors;
}

namespace {

// Both halves of the analysing report from one probe of every selector.
struct Probed {
    std::vector<std::string> checked;
    std::vector<SelectorLookups> found;
};

Probed probe_all(const DNSCore& core, const std::string& domain,
                 const std::vector<std::string>& extra) {
    Probed probed;
    probed.checked = dkim_selectors_to_check(extra);
    probed.found = exec::ordered_parallel_map_on<SelectorLookups>(
        core.session().executor.get(), probed.checked.size(), core.config().probe_concurrency,
        [&](std::size_t i) { return lookup_selector(core, domain, probed.checked[i], true); });
    return probed;
}

DkimAnalysis analysis_of(const std::string& domain, const Probed& probed,
                         const findings::Profile& profile) {
    DkimAnalysis analysis;
    analysis.domain = domain;
    analysis.selectors_checked = probed.checked;
    for (const auto& found : probed.found) {
        if (auto selector = read_selector(found, profile)) {
            analysis.selectors.push_back(std::move(*selector));
        }
    }
    analysis.lines = analysis_lines(analysis.selectors_checked, analysis.selectors, profile);
    return analysis;
}

} // namespace

DkimAnalysis analyse_dkim(const DNSCore& core, const std::string& domain,
                          const std::vector<std::string>& extra) {
    return analysis_of(domain, probe_all(core, domain, extra), core.config().profile);
}

DkimReport dkim_analysis_report(const DNSCore& core, const std::string& domain,
                                const std::vector<std::string>& extra) {
    const Probed probed = probe_all(core, domain, extra);
    std::vector<std::vector<std::string>> per_selector;
    for (const auto& found : probed.found) {
        per_selector.push_back(selector_lines(found));
    }
    DkimReport report{dkim_report(domain, per_selector),
                      analysis_of(domain, probed, core.config().profile)};
    report.lines.emplace_back("\n=== ANALYSIS ===");
    report.lines.insert(report.lines.end(), report.analysis.lines.begin(),
                        report.analysis.lines.end());
    return report;
}

std::vector<std::string> build_dkim_analysis_report(const DNSCore& core, const std::string& domain,
                                                    const std::vector<std::string>& extra) {
    return dkim_analysis_report(core, domain, extra).lines;
}

std::vector<std::string> dkim_selector_lines(const DNSCore& core, const std::string& domain,
                                             const std::string& selector) {
    return selector_lines(lookup_selector(core, domain, selector, false));
}

std::vector<std::string> dkim_report(const std::string& domain,
                                     const std::vector<std::vector<std::string>>& per_selector) {
    std::vector<std::string> lines = {"=== DKIM Scan Results for " + domain + " ==="};
    for (const auto& selector_lines : per_selector) {
        lines.insert(lines.end(), selector_lines.begin(), selector_lines.end());
    }
    if (lines.size() == 1) {
        lines.emplace_back("No DKIM selectors found");
    }
    return lines;
}

std::vector<std::string> build_dkim_report(const DNSCore& core, const std::string& domain) {
    // The selectors are probed concurrently; their lines join in selector order.
    const auto per_selector = exec::ordered_parallel_map_on<std::vector<std::string>>(
        core.session().executor.get(), DKIM_SELECTORS.size(), core.config().probe_concurrency,
        [&](std::size_t i) {
            return dkim_selector_lines(core, domain, std::string(DKIM_SELECTORS[i]));
        });
    return dkim_report(domain, per_selector);
}

} // namespace quorvane::dns

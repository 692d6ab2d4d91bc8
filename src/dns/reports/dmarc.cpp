// The DMARC report: the TXT records at _dmarc.{domain}, asked of the default
// profile directly, never the lookup chain; and the analysis that follows
// them in the report tools: policy discovery, the tags, outside report
// destinations and the verdict receivers reach.

#include "dns/reports/dmarc.h"

#include <algorithm>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/org_domain.h"
#include "dns/reports/tag_list.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

using util::strip_outer_quotes;

namespace {

// The report's own lines: every TXT record at the name, whatever it says.
std::vector<std::string> report_lines(const std::string& domain, const LookupResult& result) {
    std::vector<std::string> lines = {"=== DMARC Report for " + domain + " ==="};
    if (result.failed_to_answer()) {
        lines.push_back("DMARC lookup failed: " + result.message());
        return lines;
    }
    if (!result.has_records()) {
        lines.emplace_back("No DMARC record found");
        return lines;
    }
    for (const auto& text : result.records()) {
        lines.push_back("  " + strip_outer_quotes(text));
    }
    return lines;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text, std::size_t max_digits) {
    return !text.empty() && text.size() <= max_digits &&
           std::all_of(text.begin(), text.end(), is_digit);
}

std::optional<DmarcPolicy> parse_policy(std::string_view value) {
    const std::string word = util::lower(value);
    if (word == "none") {
        return DmarcPolicy::None;
    }
    if (word == "quarantine") {
        return DmarcPolicy::Quarantine;
    }
    if (word == "reject") {
        return DmarcPolicy::Reject;
    }
    return std::nullopt;
}

// A host name of letter-digit-hyphen labels (RFC 5321 Domain).
bool is_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (const std::string& label : tags::split_list(host, '.')) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return is_alpha(c) || is_digit(c) || c == '-'; })) {
            return false;
        }
    }
    return true;
}

struct ReportUri {
    std::string uri;  // without its size suffix
    std::string host; // where reports go: a mailto address's domain, else the authority's host
};

// dmarc-uri = URI [ "!" 1*DIGIT [ "k" / "m" / "g" / "t" ] ] (RFC 7489 6.4);
// the problem with it, or the URI and its host.
std::variant<ReportUri, std::string> parse_report_uri(std::string_view text) {
    std::string_view uri = text;
    if (const std::size_t bang = text.rfind('!'); bang != std::string_view::npos) {
        std::string_view size = text.substr(bang + 1);
        if (!size.empty() && std::string_view("kmgt").find(size.back()) != std::string_view::npos) {
            size.remove_suffix(1);
        }
        if (!all_digits(size, 20)) {
            return std::string("a size limit is written !<digits> with an optional k, m, g or t");
        }
        uri = text.substr(0, bang);
    }
    const std::size_t colon = uri.find(':');
    const std::string_view scheme = uri.substr(0, colon);
    if (colon == std::string_view::npos || scheme.empty() || !is_alpha(scheme.front()) ||
        !std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
        })) {
        return std::string("a report address is a URI such as mailto:reports@example.com");
    }
    const std::string_view rest = uri.substr(colon + 1);
    if (rest.empty() || std::any_of(rest.begin(), rest.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte >= 0x7f;
        })) {
        return std::string("a report address is a URI such as mailto:reports@example.com");
    }
    std::string host;
    if (util::lower(scheme) == "mailto") {
        const std::string_view address = rest.substr(0, rest.find('?'));
        const std::size_t at = address.rfind('@');
        if (at == std::string_view::npos || at == 0 || !is_host_name(address.substr(at + 1))) {
            return std::string("a mailto: URI holds one address, local-part@domain");
        }
        host = std::string(address.substr(at + 1));
    } else if (rest.starts_with("//")) {
        const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
        const std::string_view host_port = authority.substr(authority.rfind('@') + 1);
        host = std::string(host_port.substr(0, host_port.find(':')));
    }
    return ReportUri{std::string(uri), util::lower(util::strip_trailing_dots(host))};
}

std::string invalid(const tags::Tag& tag, const std::string& rule) {
    return "Invalid tag '" + tag.name + "=" + tags::printable(tag.value) + "': " + rule;
}

// Reads rua or ruf: the valid URIs, and one error per broken one.
void read_uris(const tags::Tag& tag, std::vector<std::string>& valid, DmarcRecord& record) {
    for (const std::string& field : tags::split_list(tag.value, ',')) {
        auto parsed = parse_report_uri(field);
        if (const auto* problem = std::get_if<std::string>(&parsed)) {
            record.errors.push_back(invalid(tag, "'" + tags::printable(field) + "': " + *problem));
            record.invalid_tags.push_back(tag.name);
        } else {
            valid.push_back(std::get<ReportUri>(parsed).uri);
        }
    }
}

bool every_field(std::string_view value, char sep, bool (*ok)(std::string_view)) {
    const auto fields = tags::split_list(value, sep);
    return std::all_of(fields.begin(), fields.end(), [&](const std::string& f) { return ok(f); });
}

} // namespace

std::string_view policy_word(DmarcPolicy policy) {
    switch (policy) {
    case DmarcPolicy::Quarantine:
        return "quarantine";
    case DmarcPolicy::Reject:
        return "reject";
    case DmarcPolicy::None:
        break;
    }
    return "none";
}

bool is_dmarc_record(std::string_view bytes) {
    const tags::TagList list = tags::parse(bytes.substr(0, bytes.find(';')), true);
    // The version tag is compared exactly: "DMARC1" in upper case.
    return list.tags.size() == 1 && list.errors.empty() && list.tags.front().name == "v" &&
           list.tags.front().value == "DMARC1";
}

DmarcRecord parse_dmarc_record(std::string_view bytes) {
    DmarcRecord record;
    const tags::TagList list = tags::parse(bytes, true);
    record.errors = list.errors;

    const tags::Tag* first = list.tags.empty() ? nullptr : &list.tags.front();
    // Receivers discard a record that does not start with this exact tag.
    if (!is_dmarc_record(bytes)) {
        record.errors.emplace_back("The record does not begin with v=DMARC1");
    }
    const tags::Tag* p = list.find("p");
    if (p == nullptr) {
        record.errors.emplace_back("Missing tag 'p': p=none, quarantine or reject is required");
    } else if (first != nullptr && first->name == "v" && &list.tags[1] != p) {
        record.notes.emplace_back("Note: p should follow v=DMARC1 directly");
    }

    const auto bad = [&](const tags::Tag& tag, const std::string& rule) {
        record.errors.push_back(invalid(tag, rule));
        record.invalid_tags.push_back(tag.name);
    };
    for (const tags::Tag& tag : list.tags) {
        const std::string& n = tag.name;
        const std::string& v = tag.value;
        if (n == "v") {
            if (&tag != first) {
                bad(tag, "v=DMARC1 must be the first tag");
            }
        } else if (n == "p" || n == "sp" || n == "np") {
            const auto policy = parse_policy(v);
            if (!policy) {
                bad(tag, n + " is none, quarantine or reject");
            } else if (n == "p") {
                record.p = policy;
            } else if (n == "sp") {
                record.sp = policy;
            } else {
                record.np = policy;
            }
        } else if (n == "adkim" || n == "aspf") {
            const std::string mode = util::lower(v);
            if (mode != "r" && mode != "s") {
                bad(tag, n + " is r (relaxed) or s (strict)");
            }
        } else if (n == "pct") {
            if (!all_digits(v, 3) || std::stoi(v) > 100) {
                bad(tag, "pct is an integer from 0 to 100");
            } else {
                record.pct = std::stoi(v);
            }
        } else if (n == "rua") {
            read_uris(tag, record.rua, record);
        } else if (n == "ruf") {
            read_uris(tag, record.ruf, record);
        } else if (n == "fo") {
            if (!every_field(v, ':', [](std::string_view f) {
                    return f == "0" || f == "1" || f == "d" || f == "s";
                })) {
                bad(tag, "fo is a ':'-separated list of 0, 1, d and s");
            }
        } else if (n == "rf") {
            if (!every_field(v, ':', [](std::string_view f) {
                    return !f.empty() && (is_alpha(f.front()) || is_digit(f.front())) &&
                           f.back() != '-' && std::all_of(f.begin(), f.end(), [](char c) {
                               return is_alpha(c) || is_digit(c) || c == '-';
                           });
                })) {
                bad(tag, "rf is a ':'-separated list of report formats such as afrf");
            }
        } else if (n == "ri") {
            if (!all_digits(v, 32)) {
                bad(tag, "ri is an integer number of seconds");
            }
        } else {
            record.notes.push_back("Note: unknown tag '" + n + "' is ignored by receivers");
        }
    }
    return record;
}

namespace {

// One name's TXT records as DMARC discovery reads them.
struct DmarcLookup {
    bool failed = false; // no answer: existence unknown
    std::string failure;
    std::vector<std::string> records; // DMARC records, strings joined
};

// NXDOMAIN, an empty answer and a name that can't be asked hold nothing; any
// other failure leaves the question open.
DmarcLookup read_lookup(const LookupResult& result) {
    DmarcLookup lookup;
    if (result.is_error()) {
        const auto cause = result.cause();
        if (cause != LookupResult::Cause::NxDomain && cause != LookupResult::Cause::NotAsked) {
            lookup.failed = true;
            lookup.failure = result.message();
        }
        return lookup;
    }
    for (const auto& text : result.records()) {
        std::string bytes = util::joined_character_strings(text);
        if (is_dmarc_record(bytes)) {
            lookup.records.push_back(std::move(bytes));
        }
    }
    return lookup;
}

std::string org_or_self(const std::string& name) {
    return organizational_domain(name).value_or(util::lower(util::strip_trailing_dots(name)));
}

// Working state of one analysis; never shared.
class Analysis {
public:
    Analysis(const DNSCore& core, const std::string& domain) : core_(core) { a_.domain = domain; }

    DmarcAnalysis run(const LookupResult& first) {
        const std::string own = "_dmarc." + a_.domain;
        DmarcLookup found = read_lookup(first);
        a_.record_domain = a_.domain;
        if (found.failed) {
            return indeterminate(own, found.failure);
        }
        if (found.records.empty()) {
            const auto org = organizational_domain(a_.domain);
            if (!org || *org == util::lower(util::strip_trailing_dots(a_.domain))) {
                line("No DMARC record at " + own);
                return no_policy("no DMARC record at " + own);
            }
            const std::string org_name = "_dmarc." + *org;
            line("No DMARC record at " + own + "; receivers look at the organizational domain, " +
                 *org);
            found = read_lookup(core_.resolve_default(org_name, "TXT"));
            if (found.failed) {
                return indeterminate(org_name, found.failure);
            }
            if (found.records.empty()) {
                line("No DMARC record at " + org_name);
                return no_policy("no DMARC record at " + own + " or " + org_name);
            }
            a_.record_domain = *org;
            a_.from_organizational_domain = true;
        }
        a_.records = found.records;
        const std::string at = "_dmarc." + shown(a_.record_domain);
        if (found.records.size() > 1) {
            line(std::to_string(found.records.size()) + " DMARC records at " + at +
                 "; receivers apply none of them:");
            for (const auto& record : found.records) {
                line("  " + tags::printable(record));
            }
            return no_policy(std::to_string(found.records.size()) + " DMARC records at " + at);
        }
        return decide(at, found.records.front());
    }

private:
    void line(std::string text) { a_.lines.push_back(std::move(text)); }

    std::string shown(const std::string& name) const {
        return name == a_.domain ? name : tags::printable(name);
    }

    DmarcAnalysis finish(DmarcAnalysis::Status status, std::string verdict) {
        a_.status = status;
        a_.conclusion = std::move(verdict);
        a_.verdict = "Verdict: " + a_.conclusion;
        a_.lines.push_back(a_.verdict);
        return std::move(a_);
    }

    DmarcAnalysis indeterminate(const std::string& name, const std::string& failure) {
        a_.failure = "lookup of " + tags::printable(name) + " failed: " + failure;
        return finish(DmarcAnalysis::Status::Indeterminate,
                      "could not be determined \u2014 " + a_.failure);
    }

    DmarcAnalysis no_policy(const std::string& reason) {
        return finish(DmarcAnalysis::Status::NoPolicy, "no policy \u2014 " + reason);
    }

    DmarcAnalysis decide(const std::string& at, const std::string& text) {
        DmarcRecord& r = a_.record;
        r = parse_dmarc_record(text);
        if (a_.from_organizational_domain) {
            line("Policy record: " + at + ": " + tags::printable(text));
        } else {
            line("Policy record: " + at);
        }
        for (const auto& error : r.errors) {
            line(error);
        }
        for (const auto& note : r.notes) {
            line(note);
        }
        check_destinations();

        // RFC 7489 6.6.3 step 6: without a valid p (or with an invalid sp), a
        // record with a valid rua is read as p=none; any other gives no policy.
        const bool sp_broken =
            std::find(r.invalid_tags.begin(), r.invalid_tags.end(), "sp") != r.invalid_tags.end();
        if (!r.p || sp_broken) {
            const std::string what = !r.p ? "no valid p" : "an invalid sp";
            if (r.rua.empty()) {
                return no_policy(at + " has " + what + " and no valid rua");
            }
            line("Receivers act as for p=none: the record has " + what + " but a valid rua");
            a_.policy = DmarcPolicy::None;
            a_.governing_tag = "p";
            return finish(DmarcAnalysis::Status::Applies, "none (monitoring only)");
        }

        std::vector<std::string> notes;
        if (a_.from_organizational_domain) {
            a_.governing_tag = r.sp ? "sp" : "p";
            a_.policy = r.sp.value_or(*r.p);
            line("Governing tag: " + a_.governing_tag + "=" + std::string(policy_word(a_.policy)) +
                 " (" + a_.domain + " is a subdomain of " + shown(a_.record_domain) + ")");
            notes.push_back("subdomain policy of " + shown(a_.record_domain));
        } else {
            a_.governing_tag = "p";
            a_.policy = *r.p;
            line("Governing tag: p=" + std::string(policy_word(a_.policy)));
            if (r.sp && *r.sp != *r.p) {
                notes.push_back("subdomains: " + std::string(policy_word(*r.sp)));
            }
        }
        if (r.pct < 100 && a_.policy != DmarcPolicy::None) {
            notes.push_back(std::to_string(r.pct) + "%");
        }
        std::string joined;
        for (const auto& note : notes) {
            joined += (joined.empty() ? "" : ", ") + note;
        }
        if (a_.policy == DmarcPolicy::None) {
            return finish(DmarcAnalysis::Status::Applies,
                          "none (monitoring only" + (joined.empty() ? "" : "; " + joined) + ")");
        }
        return finish(DmarcAnalysis::Status::Applies,
                      std::string(policy_word(a_.policy)) + " applies to " + a_.domain +
                          (joined.empty() ? "" : " (" + joined + ")"));
    }

    // RFC 7489 7.1: a destination outside the policy's organizational domain
    // takes reports only when it publishes v=DMARC1 at
    // {policy domain}._report._dmarc.{destination}.
    void check_destinations() {
        std::vector<std::string> uris = a_.record.rua;
        uris.insert(uris.end(), a_.record.ruf.begin(), a_.record.ruf.end());
        const std::string own_org = org_or_self(a_.record_domain);
        std::map<std::string, DmarcLookup> asked; // one question per destination host
        for (const auto& uri : uris) {
            const auto parsed = parse_report_uri(uri);
            const std::string host = std::get<ReportUri>(parsed).host;
            if (host.empty() || org_or_self(host) == own_org) {
                continue;
            }
            const std::string name = util::lower(util::strip_trailing_dots(a_.record_domain)) +
                                     "._report._dmarc." + host;
            auto it = asked.find(host);
            if (it == asked.end()) {
                it = asked.emplace(host, read_lookup(core_.resolve_default(name, "TXT"))).first;
            }
            const DmarcLookup& auth = it->second;
            const std::string shown_uri = "Report address " + tags::printable(uri) + ": ";
            if (auth.failed) {
                line(shown_uri + "authorization could not be determined: lookup of " +
                     tags::printable(name) + " failed: " + auth.failure);
            } else if (auth.records.empty()) {
                line(shown_uri + tags::printable(host) + " has not agreed to take reports for " +
                     shown(a_.record_domain) + " (no v=DMARC1 record at " + tags::printable(name) +
                     "); receivers will not send reports there");
            } else {
                line(shown_uri + "reports authorized by " + tags::printable(name));
            }
        }
    }

    const DNSCore& core_;
    DmarcAnalysis a_;
};

} // namespace

DmarcAnalysis analyse_dmarc(const DNSCore& core, const std::string& domain) {
    return Analysis(core, domain).run(core.resolve_default("_dmarc." + domain, "TXT"));
}

DmarcReport dmarc_analysis_report(const DNSCore& core, const std::string& domain) {
    const LookupResult first = core.resolve_default("_dmarc." + domain, "TXT");
    DmarcReport report{report_lines(domain, first), Analysis(core, domain).run(first)};
    report.lines.emplace_back("\n=== ANALYSIS ===");
    report.lines.insert(report.lines.end(), report.analysis.lines.begin(),
                        report.analysis.lines.end());
    return report;
}

std::vector<std::string> build_dmarc_analysis_report(const DNSCore& core,
                                                     const std::string& domain) {
    return dmarc_analysis_report(core, domain).lines;
}

std::vector<std::string> DNSCore::build_dmarc_report(const std::string& domain) const {
    return report_lines(domain, _safe_resolve(resolver, "_dmarc." + domain, "TXT"));
}

} // namespace quorvane::dns

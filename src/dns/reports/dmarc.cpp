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
#include "dns/reports/reports.h"
#include "dns/reports/tag_list.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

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
    // Each record as receivers read it: its strings joined into one.
    for (const auto& text : result.records()) {
        lines.push_back("  " + tags::printable(util::joined_character_strings(text)));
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
    std::string size; // the obsolete size suffix as written ("!10m"), or empty
};

// dmarc-uri = URI, or the obsolete URI "!" 1*DIGIT [ "k" / "m" / "g" / "t" ]
// whose size receivers ignore (RFC 9989 4.8); the problem with it, or the URI
// and its host.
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
    return ReportUri{std::string(uri), util::lower(util::strip_trailing_dots(host)),
                     std::string(text.substr(uri.size()))};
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
            const auto& uri = std::get<ReportUri>(parsed);
            if (!uri.size.empty()) {
                record.notes.push_back("Note: the size limit '" + tags::printable(uri.size) +
                                       "' in " + tag.name + " is ignored by receivers");
            }
            valid.push_back(uri.uri);
        }
    }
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
    record.repeated = list.repeated;

    const tags::Tag* first = list.tags.empty() ? nullptr : &list.tags.front();
    // Receivers discard a record that does not start with this exact tag.
    if (!is_dmarc_record(bytes)) {
        record.errors.emplace_back("The record does not begin with v=DMARC1");
    }
    if (list.find("p") == nullptr) {
        record.errors.emplace_back("Missing tag 'p': p=none, quarantine or reject is required");
    }

    const auto bad = [&](const tags::Tag& tag, const std::string& rule) {
        record.errors.push_back(invalid(tag, rule));
        record.invalid_tags.push_back(tag.name);
    };
    const auto removed = [&](const tags::Tag& tag) {
        record.notes.push_back("Note: " + tag.name + "=" + tags::printable(tag.value) +
                               " is ignored by receivers (RFC 9989 removed " + tag.name + ")");
    };
    for (const tags::Tag& tag : list.tags) {
        const std::string& n = tag.name;
        const std::string& v = tag.value;
        const std::string word = util::lower(v);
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
        } else if (n == "t") {
            if (word != "y" && word != "n") {
                bad(tag, "t is y (testing) or n");
            } else {
                record.testing = word == "y";
            }
        } else if (n == "psd") {
            if (word != "y" && word != "n" && word != "u") {
                bad(tag, "psd is y (a public suffix), n or u");
            } else {
                record.psd = word.front();
            }
        } else if (n == "adkim" || n == "aspf") {
            if (word != "r" && word != "s") {
                bad(tag, n + " is r (relaxed) or s (strict)");
            }
        } else if (n == "rua") {
            read_uris(tag, record.rua, record);
        } else if (n == "ruf") {
            read_uris(tag, record.ruf, record);
        } else if (n == "fo") {
            // 0 or 1 (not both) and d or s, each once, in any order.
            const auto fields = tags::split_list(word, ':');
            std::string seen;
            const bool ok = std::all_of(fields.begin(), fields.end(), [&](const std::string& f) {
                if (f.size() != 1 ||
                    std::string_view("01ds").find(f[0]) == std::string_view::npos ||
                    seen.find(f[0]) != std::string::npos) {
                    return false;
                }
                seen += f[0];
                return true;
            });
            if (!ok ||
                (seen.find('0') != std::string::npos && seen.find('1') != std::string::npos)) {
                bad(tag, "fo is a ':'-separated list of 0 or 1, d and s, each once");
            }
        } else if (n == "pct") {
            removed(tag);
            record.has_pct = true;
            if (all_digits(v, 3) && std::stoi(v) <= 100) {
                record.pct = std::stoi(v);
            }
        } else if (n == "rf" || n == "ri") {
            removed(tag);
        } else {
            record.notes.push_back("Note: unknown tag '" + n + "' is ignored by receivers");
        }
    }
    if (list.find("fo") != nullptr && list.find("ruf") == nullptr) {
        record.notes.emplace_back("Note: fo is ignored by receivers without ruf");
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

std::string normal(std::string_view name) {
    return util::lower(util::strip_trailing_dots(name));
}

// "a", "a or b", "a, b or c".
std::string either(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    }
    return text;
}

std::string comma_list(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ", ") + item;
    }
    return text;
}

DmarcPolicy one_level_below(DmarcPolicy policy) {
    return policy == DmarcPolicy::Reject ? DmarcPolicy::Quarantine : DmarcPolicy::None;
}

std::string word(DmarcPolicy policy) {
    return std::string(policy_word(policy));
}

// The policy a record gives a domain: p at its own name; at a parent, sp for
// a domain that exists and np for one that does not, each falling back to sp
// and then p. Needs a valid p.
std::pair<DmarcPolicy, std::string> tag_policy(const DmarcRecord& r, bool own, bool exists,
                                               bool knows_np) {
    if (!own && !exists && knows_np && r.np) {
        return {*r.np, "np"};
    }
    if (!own && r.sp) {
        return {*r.sp, "sp"};
    }
    return {*r.p, "p"};
}

// Working state of one analysis; never shared.
class Analysis {
public:
    Analysis(const DNSCore& core, const std::string& domain) : core_(core) {
        a_.domain = domain;
        key_ = normal(domain);
        for (const std::string& label : tags::split_list(key_, '.')) {
            labels_.push_back(label);
        }
    }

    DmarcAnalysis run(const LookupResult& first) {
        asked_.emplace(key_, read_lookup(first));
        a_.record_domain = a_.domain;
        walk();
        if (!walk_failure_.empty() && !own_) {
            return indeterminate(walk_failure_name_, walk_failure_);
        }
        settle_organizational_domain();
        const Found* governing = own_ ? &found_.front() : nullptr;
        if (governing == nullptr) {
            governing = at(*a_.organizational_domain);
            if (governing == nullptr && !found_.empty() && found_.back().record.psd == 'y') {
                governing = &found_.back();
                a_.from_public_suffix = true;
            }
        }
        if (governing == nullptr) {
            std::vector<std::string> why = discards_;
            if (!empty_names_.empty()) {
                why.push_back("no DMARC record at " + either(empty_names_));
            }
            std::string reason;
            for (const auto& w : why) {
                reason += (reason.empty() ? "" : "; ") + w;
            }
            return no_policy(reason);
        }
        a_.record_domain = governing->name == key_ ? a_.domain : governing->name;
        a_.records = {governing->text};
        a_.from_organizational_domain = governing->name != key_;
        return decide(*governing);
    }

private:
    struct Found {
        std::string name; // lower-case, no "_dmarc."
        std::string text;
        DmarcRecord record;
    };

    void line(std::string text) { a_.lines.push_back(std::move(text)); }

    std::string shown(const std::string& name) const {
        return name == key_ ? a_.domain : tags::printable(name);
    }

    std::string at_name(const std::string& name) const { return "_dmarc." + shown(name); }

    const DmarcLookup& lookup(const std::string& name) {
        auto it = asked_.find(name);
        if (it == asked_.end()) {
            it = asked_.emplace(name, read_lookup(core_.resolve_default("_dmarc." + name, "TXT")))
                     .first;
        }
        return it->second;
    }

    std::string suffix(std::size_t count) const {
        std::string name;
        for (std::size_t i = labels_.size() - count; i < labels_.size(); ++i) {
            name += (name.empty() ? "" : ".") + labels_[i];
        }
        return name;
    }

    // The DNS tree walk (RFC 9989 4.10): the domain, then its parents from at
    // most seven labels up to the top-level domain, stopping at a valid record
    // that carries psd=y or psd=n. Several DMARC records at one name, or one
    // with a repeated tag, are discarded and the walk goes on.
    void walk() {
        std::vector<std::string> targets = {key_};
        for (std::size_t n = std::min<std::size_t>(labels_.size() - 1, 7); n >= 1; --n) {
            targets.push_back(suffix(n));
        }
        std::vector<std::string> above;
        for (const std::string& name : targets) {
            if (name != key_) {
                above.push_back(at_name(name));
            }
            const DmarcLookup& got = lookup(name);
            if (got.failed) {
                walk_failure_name_ = at_name(name);
                walk_failure_ = got.failure;
                break;
            }
            if (got.records.empty()) {
                empty_names_.push_back(at_name(name));
                continue;
            }
            if (got.records.size() > 1) {
                discard(name,
                        std::to_string(got.records.size()) + " DMARC records at " + at_name(name) +
                            "; receivers discard them all:",
                        got.records);
                discards_.push_back(std::to_string(got.records.size()) + " DMARC records at " +
                                    at_name(name));
                continue;
            }
            Found f{name, got.records.front(), parse_dmarc_record(got.records.front())};
            if (!f.record.valid()) {
                discard(name,
                        "The record at " + at_name(name) + " repeats tag '" +
                            f.record.repeated.front() +
                            "': a record with a repeated tag is invalid, and receivers discard it" +
                            (name == key_ ? "" : ": " + tags::printable(f.text)),
                        {});
                discards_.push_back("the record at " + at_name(name) + " repeats tag '" +
                                    f.record.repeated.front() + "'");
                continue;
            }
            if (name == key_) {
                own_ = true;
            }
            found_.push_back(std::move(f));
            if (found_.back().record.psd != 'u') {
                break;
            }
        }
        a_.lines = std::move(own_lines_);
        if (!own_ && !above.empty()) {
            const DmarcLookup& mine = lookup(key_);
            line((mine.records.empty() ? "No DMARC record at " + at_name(key_) + "; r" : "R") +
                 "eceivers walk up the DNS tree: " + comma_list(above));
        }
        a_.lines.insert(a_.lines.end(), parent_lines_.begin(), parent_lines_.end());
    }

    void discard(const std::string& name, std::string text,
                 const std::vector<std::string>& records) {
        auto& lines = name == key_ ? own_lines_ : parent_lines_;
        lines.push_back(std::move(text));
        for (const auto& record : records) {
            lines.push_back("  " + tags::printable(record));
        }
    }

    const Found* at(const std::string& name) const {
        const auto it = std::find_if(found_.begin(), found_.end(),
                                     [&](const Found& f) { return f.name == name; });
        return it == found_.end() ? nullptr : &*it;
    }

    // RFC 9989 4.10.2: from the longest name with a valid record to the
    // shortest, psd=n marks the organizational domain, psd=y (not at the
    // domain itself) the name one label below it; otherwise the shortest
    // name with a record; without any, the domain itself.
    void settle_organizational_domain() {
        if (!walk_failure_.empty()) {
            line("Organizational domain: could not be determined: lookup of " +
                 tags::printable(walk_failure_name_) + " failed: " + walk_failure_);
            return;
        }
        std::string org = found_.empty() ? key_ : found_.back().name;
        std::string why;
        for (const Found& f : found_) {
            if (f.record.psd == 'n') {
                org = f.name;
                why = " (psd=n at " + at_name(f.name) + ")";
                break;
            }
            if (f.record.psd == 'y' && f.name != key_) {
                const std::size_t count = tags::split_list(f.name, '.').size() + 1;
                org = suffix(count);
                why = " (one label below the public suffix " + shown(f.name) + ", psd=y at " +
                      at_name(f.name) + ")";
                break;
            }
        }
        a_.organizational_domain = org;
        if (const Found* f = at(org)) {
            a_.organizational_record = f->record;
        }
        if (org != key_) {
            line("Organizational domain: " + shown(org) + why);
        }
    }

    DmarcAnalysis finish(DmarcAnalysis::Status status, std::string verdict) {
        a_.status = status;
        a_.conclusion = std::move(verdict);
        compare_with_rfc7489();
        if (!a_.rfc7489.empty()) {
            line(a_.rfc7489);
        }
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

    DmarcAnalysis decide(const Found& governing) {
        DmarcRecord& r = a_.record;
        r = governing.record;
        const std::string at = at_name(governing.name);
        if (a_.from_organizational_domain) {
            line("Policy record: " + at + ": " + tags::printable(governing.text));
        } else {
            line("Policy record: " + at);
        }
        for (const auto& error : r.errors) {
            line(error);
        }
        for (const auto& note : r.notes) {
            line(note);
        }
        check_destinations(governing.name);

        // RFC 9989 4.10.1: without a valid p, or with an invalid sp or np, a
        // record with a valid rua is read as p=none; any other gives no policy.
        const auto broken = [&](const char* tag) {
            return std::find(r.invalid_tags.begin(), r.invalid_tags.end(), tag) !=
                   r.invalid_tags.end();
        };
        if (!r.p || broken("sp") || broken("np")) {
            const std::string what = !r.p           ? "no valid p"
                                     : broken("sp") ? "an invalid sp"
                                                    : "an invalid np";
            if (r.rua.empty()) {
                return no_policy(at + " has " + what + " and no valid rua");
            }
            line("Receivers act as for p=none: the record has " + what + " but a valid rua");
            a_.policy = a_.requested = DmarcPolicy::None;
            a_.governing_tag = "p";
            return finish(DmarcAnalysis::Status::Applies, "none (monitoring only)");
        }

        std::vector<std::string> notes;
        bool exists = true;
        if (a_.from_organizational_domain) {
            // Whether the domain exists matters only when np would say otherwise.
            if (r.np && *r.np != r.sp.value_or(*r.p)) {
                const LookupResult own = core_.resolve_default(key_, "A");
                if (own.failed_to_answer()) {
                    return indeterminate(key_, own.message() + " (whether " + a_.domain +
                                                   " exists decides between sp and np)");
                }
                exists = !(own.is_error() && (own.cause() == LookupResult::Cause::NxDomain ||
                                              own.cause() == LookupResult::Cause::NotAsked));
                // The NXDOMAIN of a question that went through an alias is
                // about the alias's target (RFC 6604 3): a name whose only
                // record is a CNAME to a missing target exists.
                if (!exists && own.cause() == LookupResult::Cause::NxDomain) {
                    const LookupResult alias = core_.resolve_default(key_, "CNAME");
                    if (alias.failed_to_answer()) {
                        return indeterminate(key_, alias.message() + " (whether " + a_.domain +
                                                       " exists decides between sp and np)");
                    }
                    exists = alias.has_records();
                }
                a_.domain_exists = exists;
            }
            const auto [policy, tag] = tag_policy(r, false, exists, true);
            a_.requested = policy;
            a_.governing_tag = tag;
            const std::string parent = a_.from_public_suffix
                                           ? "the public suffix " + shown(governing.name)
                                           : shown(governing.name);
            line("Governing tag: " + tag + "=" + word(policy) + " (" + a_.domain +
                 (exists ? " is a subdomain of " : " does not exist; it is a subdomain of ") +
                 parent + ")");
            notes.push_back(std::string(exists ? "subdomain" : "non-existent subdomain") +
                            " policy of " + parent);
        } else {
            a_.governing_tag = "p";
            a_.requested = *r.p;
            line("Governing tag: p=" + word(a_.requested));
            if (r.sp && *r.sp != *r.p) {
                notes.push_back("subdomains: " + word(*r.sp));
            }
        }
        a_.policy = a_.requested;
        if (r.testing && a_.requested != DmarcPolicy::None) {
            a_.policy = one_level_below(a_.requested);
            line("Testing (t=y): receivers apply " + word(a_.policy) + ", one level below " +
                 a_.governing_tag + "=" + word(a_.requested));
            notes.push_back("t=y: testing " + a_.governing_tag + "=" + word(a_.requested));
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
                      word(a_.policy) + " applies to " + a_.domain +
                          (joined.empty() ? "" : " (" + joined + ")"));
    }

    // A destination outside the policy's organizational domain takes reports
    // only when it publishes v=DMARC1 at
    // {policy domain}._report._dmarc.{destination}. A host outside that
    // domain's tree has another organizational domain; one inside it is taken
    // as sharing it (a psd=n record below would make it its own, which only
    // walking from the host could tell).
    void check_destinations(const std::string& policy_domain) {
        std::vector<std::string> uris = a_.record.rua;
        uris.insert(uris.end(), a_.record.ruf.begin(), a_.record.ruf.end());
        const std::string boundary =
            policy_domain == key_ || policy_domain == a_.organizational_domain.value_or("")
                ? a_.organizational_domain.value_or(policy_domain)
                : policy_domain;
        std::map<std::string, DmarcLookup> asked; // one question per destination host
        for (const auto& uri : uris) {
            const auto parsed = parse_report_uri(uri);
            const std::string host = std::get<ReportUri>(parsed).host;
            if (host.empty() || host == boundary || host.ends_with("." + boundary)) {
                continue;
            }
            const std::string name = policy_domain + "._report._dmarc." + host;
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
                     shown(policy_domain) + " (no v=DMARC1 record at " + tags::printable(name) +
                     "); receivers will not send reports there");
            } else {
                line(shown_uri + "reports authorized by " + tags::printable(name));
            }
        }
    }

    // What a receiver still on RFC 7489 concludes: the domain's record, else
    // the one at its organizational domain from the Public Suffix List (sp or
    // p; np, t and psd unknown to it), applied to pct percent of failing mail
    // and the next lower policy to the rest. Said only where it differs.
    void compare_with_rfc7489() {
        if (a_.status == DmarcAnalysis::Status::Indeterminate) {
            return;
        }
        const std::string lead = "Receivers still on RFC 7489 ";
        std::string record_name = key_;
        const DmarcLookup* got = &lookup(key_);
        if (got->records.empty()) {
            const auto org = organizational_domain(key_);
            if (org && *org != key_) {
                record_name = *org;
                got = &lookup(*org);
                if (got->failed) {
                    a_.rfc7489 = lead + "could not be judged: lookup of _dmarc." +
                                 tags::printable(*org) + " failed: " + got->failure;
                    return;
                }
            }
        }
        // A record with a repeated tag is still read, its first occurrence
        // counting: the older receivers' habit.
        const bool applies_now = a_.status == DmarcAnalysis::Status::Applies;
        if (got->records.size() != 1) {
            if (applies_now) {
                a_.rfc7489 = lead + "would apply no policy: " +
                             (got->records.size() > 1
                                  ? std::to_string(got->records.size()) + " DMARC records at " +
                                        at_name(record_name)
                                  : "no DMARC record at " +
                                        either(record_name == key_
                                                   ? std::vector<std::string>{at_name(key_)}
                                                   : std::vector<std::string>{
                                                         at_name(key_), at_name(record_name)}));
            }
            return;
        }
        const DmarcRecord r = parse_dmarc_record(got->records.front());
        const bool broken_sp =
            std::find(r.invalid_tags.begin(), r.invalid_tags.end(), "sp") != r.invalid_tags.end();
        if (!r.p || broken_sp) {
            const bool none = !r.rua.empty();
            if (applies_now != none || (applies_now && a_.policy != DmarcPolicy::None)) {
                a_.rfc7489 = lead + (none ? "would apply none" : "would apply no policy") +
                             " (the record at " + at_name(record_name) + " has " +
                             (!r.p ? "no valid p" : "an invalid sp") + ")";
            }
            return;
        }
        const bool own = record_name == key_;
        const auto [policy, tag] = tag_policy(r, own, true, false);
        const bool sampled = r.pct < 100 && policy != DmarcPolicy::None;
        if (applies_now && !sampled && policy == a_.policy) {
            return;
        }
        std::string what = word(policy);
        if (sampled && r.pct == 0) {
            what = word(one_level_below(policy));
        } else if (sampled) {
            what += " to " + std::to_string(r.pct) + "% of failing mail and " +
                    word(one_level_below(policy)) + " to the rest";
        }
        a_.rfc7489 = lead + "would apply " + what + " (" + tag + "=" + word(policy) +
                     (r.has_pct && r.pct < 100 ? ", pct=" + std::to_string(r.pct) : "") + " at " +
                     at_name(record_name) + ")";
    }

    const DNSCore& core_;
    DmarcAnalysis a_;
    std::string key_;                 // the domain, lower-case, no final dot
    std::vector<std::string> labels_; // of key_
    std::map<std::string, DmarcLookup> asked_;
    std::vector<Found> found_;             // valid records on the walk, longest name first
    bool own_ = false;                     // found_ starts with the domain's own record
    std::vector<std::string> empty_names_; // "_dmarc.NAME" without any DMARC record
    std::vector<std::string> discards_;    // why records were discarded, for the verdict
    std::vector<std::string> own_lines_, parent_lines_; // the walk's discards
    std::string walk_failure_name_, walk_failure_;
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

std::vector<std::string> build_dmarc_report(const DNSCore& core, const std::string& domain) {
    return report_lines(domain, core.resolve_default("_dmarc." + domain, "TXT"));
}

} // namespace quorvane::dns

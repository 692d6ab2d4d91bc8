#include "dns/checks/caa.h"

#include <algorithm>
#include <cctype>

#include "dns/checks/record_fields.h"
#include "dns/checks/tags.h"
#include "dns/dns_core.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::checks {

namespace {

bool is_alnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// RFC 8659's label and tag: a letter or digit, then letters, digits and
// hyphens, not ending with a hyphen.
bool is_ldh(std::string_view text) {
    return !text.empty() && is_alnum(text.front()) && is_alnum(text.back()) &&
           std::all_of(text.begin(), text.end(), [](char c) { return is_alnum(c) || c == '-'; });
}

// Why an issue or issuewild value breaks RFC 8659 4.2's grammar
// (issuer-domain-name, then optionally ";" and tag=value parameters
// separated by ";"); empty when it doesn't. Sets issuer to the name, lower case.
std::string issue_value_problem(std::string_view value, std::string& issuer) {
    const std::size_t semi = value.find(';');
    const std::string_view name = trim_wsp(value.substr(0, semi));
    if (!name.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = name.find('.', start);
            const std::string_view label =
                name.substr(start, dot == std::string_view::npos ? dot : dot - start);
            if (!is_ldh(label)) {
                return "'" + std::string(name) + "' is not a domain name";
            }
            if (dot == std::string_view::npos) {
                break;
            }
            start = dot + 1;
        }
        issuer = util::lower(name);
    }
    if (semi == std::string_view::npos) {
        return {};
    }
    std::string_view rest = value.substr(semi + 1);
    if (trim_wsp(rest).empty()) {
        return {};
    }
    for (;;) {
        const std::size_t next = rest.find(';');
        const std::string_view parameter = trim_wsp(rest.substr(0, next));
        const std::size_t eq = parameter.find('=');
        const std::string_view tag = trim_wsp(parameter.substr(0, eq));
        const std::string_view pvalue =
            eq == std::string_view::npos ? std::string_view() : trim_wsp(parameter.substr(eq + 1));
        if (eq == std::string_view::npos || !is_ldh(tag)) {
            return "the parameter '" + std::string(parameter) + "' is not tag=value";
        }
        for (const char c : pvalue) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x21 || u > 0x7e || c == ';') {
                return "the parameter " + std::string(tag) +
                       "= holds a space or a control character";
            }
        }
        if (next == std::string_view::npos) {
            return {};
        }
        rest = rest.substr(next + 1);
    }
}

bool is_known(const std::string& tag) {
    return tag == "issue" || tag == "issuewild" || tag == "iodef";
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

std::vector<std::string> issuers_of(const std::vector<CaaProperty>& properties,
                                    const std::string& tag) {
    std::vector<std::string> out;
    for (const auto& p : properties) {
        if (p.tag == tag && p.problem.empty() && !p.issuer.empty() &&
            std::find(out.begin(), out.end(), p.issuer) == out.end()) {
            out.push_back(p.issuer);
        }
    }
    return out;
}

bool has_tag(const std::vector<CaaProperty>& properties, const std::string& tag) {
    return std::any_of(properties.begin(), properties.end(),
                       [&](const CaaProperty& p) { return p.tag == tag; });
}

// "ca.example, other.example", "no certificate authority" or "any
// certificate authority".
std::string who(bool any, const std::vector<std::string>& issuers) {
    if (any) {
        return "any certificate authority";
    }
    return issuers.empty() ? "no certificate authority" : listed(issuers);
}

} // namespace

CaaProperty parse_caa(const std::string& record_text) {
    CaaProperty p;
    p.text = record_text;
    const std::string text = util::trim(record_text);
    std::string_view rest = text;
    const std::size_t flags_end = rest.find_first_of(" \t");
    const std::string_view flags = rest.substr(0, flags_end);
    if (flags_end == std::string_view::npos || flags.empty() || flags.size() > 3 ||
        !std::all_of(flags.begin(), flags.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(flags)) > 255) {
        p.problem = "not a CAA record text (flags, tag, value)";
        return p;
    }
    p.flags = std::stoi(std::string(flags));
    rest = trim_wsp(rest.substr(flags_end));
    const std::size_t tag_end = rest.find_first_of(" \t");
    const std::string_view tag = rest.substr(0, tag_end);
    p.tag = util::lower(tag);
    const auto strings = util::character_strings(
        tag_end == std::string_view::npos ? std::string_view() : rest.substr(tag_end));
    if (!strings || strings->size() != 1) {
        p.problem = "not a CAA record text (flags, tag, value)";
        return p;
    }
    p.value = strings->front();
    if (tag.empty() || tag.size() > 15 ||
        !std::all_of(tag.begin(), tag.end(), [](char c) { return is_alnum(c); })) {
        p.problem = "the tag '" + std::string(tag) + "' is not 1 to 15 letters and digits";
    } else if (p.tag == "issue" || p.tag == "issuewild") {
        p.problem = issue_value_problem(p.value, p.issuer);
    } else if (p.tag == "iodef") {
        if (const std::string why = uri_problem(p.value, {"mailto", "http", "https"});
            !why.empty()) {
            p.problem = "iodef '" + p.value + "' is " + why;
        }
    }
    return p;
}

bool CaaCheck::blocked_by_critical() const {
    return std::any_of(properties.begin(), properties.end(),
                       [](const CaaProperty& p) { return p.critical() && !is_known(p.tag); });
}

std::vector<std::string> CaaCheck::issuers() const {
    return blocked_by_critical() ? std::vector<std::string>{} : issuers_of(properties, "issue");
}

std::vector<std::string> CaaCheck::wildcard_issuers() const {
    if (blocked_by_critical()) {
        return {};
    }
    return has_tag(properties, "issuewild") ? issuers_of(properties, "issuewild") : issuers();
}

bool CaaCheck::any_issuer() const {
    return status != Status::Failed && !blocked_by_critical() && !has_tag(properties, "issue");
}

bool CaaCheck::any_wildcard_issuer() const {
    return has_tag(properties, "issuewild") ? false : any_issuer();
}

CaaCheck check_caa(const DNSCore& core, const std::string& domain) {
    CaaCheck check;
    check.domain = domain;
    std::string name = util::strip_trailing_dots(domain);
    while (!name.empty()) {
        const LookupResult result = core.resolve_default(name, "CAA");
        if (result.is_error() && result.cause() != LookupResult::Cause::NxDomain) {
            check.status = CaaCheck::Status::Failed;
            check.relevant_name = name;
            check.failure = result.message();
            return check;
        }
        if (result.has_records()) {
            check.status = CaaCheck::Status::Found;
            check.relevant_name = name;
            for (const auto& text : result.records()) {
                check.properties.push_back(parse_caa(text));
            }
            return check;
        }
        const std::size_t dot = name.find('.');
        name = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    }
    return check;
}

std::vector<std::string> caa_report(const CaaCheck& check) {
    std::vector<std::string> lines = {"=== CAA Report for " + check.domain + " ==="};
    if (check.status == CaaCheck::Status::Found) {
        const bool own = check.relevant_name == util::strip_trailing_dots(check.domain);
        lines.push_back("Relevant record set: " + check.relevant_name +
                        (own ? "" : " (inherited from a parent)"));
        for (const auto& p : check.properties) {
            lines.push_back("  " + p.text);
        }
        const std::string wildcard = "*." + util::strip_trailing_dots(check.domain);
        lines.push_back("\nMay issue for " + util::strip_trailing_dots(check.domain) + ": " +
                        who(check.any_issuer(), check.issuers()));
        lines.push_back("May issue for " + wildcard + ": " +
                        who(check.any_wildcard_issuer(), check.wildcard_issuers()));
        for (const auto& p : check.properties) {
            if (p.tag == "iodef" && p.problem.empty()) {
                lines.push_back("Incident reports (iodef): " + p.value);
            }
        }
        for (const auto& p : check.properties) {
            if (!p.problem.empty()) {
                lines.push_back("Malformed: " + p.text + " \u2014 " + p.problem);
            }
        }
        for (const auto& p : check.properties) {
            if (!is_known(p.tag) && p.problem.empty()) {
                lines.push_back(p.critical()
                                    ? "Critical unknown property " + p.tag +
                                          ": no certificate authority may issue."
                                    : "Unknown property " + p.tag + " (not critical): ignored.");
            }
        }
    }
    lines.push_back("\nVerdict: " + grade_caa(check).reason);
    return lines;
}

Graded grade_caa(const CaaCheck& check, const findings::Profile& profile) {
    switch (check.status) {
    case CaaCheck::Status::NoneFound:
        return graded(profile, "CAA_NONE", {{"domain", util::strip_trailing_dots(check.domain)}});
    case CaaCheck::Status::Failed:
        return graded(profile, "CAA_LOOKUP_FAILED",
                      {{"name", check.relevant_name}, {"failure", check.failure}});
    case CaaCheck::Status::Found:
        break;
    }
    for (const auto& p : check.properties) {
        if (p.critical() && !is_known(p.tag)) {
            return graded(profile, "CAA_CRITICAL_UNKNOWN",
                          {{"property", p.tag}, {"name", check.relevant_name}});
        }
    }
    const auto malformed = std::count_if(check.properties.begin(), check.properties.end(),
                                         [](const CaaProperty& p) { return !p.problem.empty(); });
    if (malformed > 0 || !check.any_issuer()) {
        std::string issuance =
            check.any_issuer() ? "any certificate authority may issue (the set at " +
                                     check.relevant_name + " has no issue property)"
                               : "may issue: " + who(false, check.issuers()) + "; for wildcards: " +
                                     who(check.any_wildcard_issuer(), check.wildcard_issuers());
        if (malformed > 0) {
            return graded(
                profile, "CAA_MALFORMED",
                {{"issuance", std::move(issuance)}, {"malformed", findings::number(malformed)}});
        }
        return graded(profile, "CAA_RESTRICTED", {{"issuance", std::move(issuance)}});
    }
    return graded(profile, "CAA_ANY_ISSUER", {{"name", check.relevant_name}});
}

} // namespace quorvane::dns::checks

// Host probing and alias discovery. Each probe set runs through
// ordered_parallel_map, so the maps come out in probe order whatever order
// the answers arrive in.

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include "dns/parallel.h"
#include "scan/deep_scan.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::scan {

using dns::DNSCore;
using dns::LookupResult;
using record::List;
using record::Map;
using record::MapEntry;
using record::Value;

namespace {

// The alias-search labels.
constexpr std::array<std::string_view, 24> BRUTE_HOSTS = {
    "www",     "mail",    "smtp",         "imap", "pop",          "pop3",
    "webmail", "webdisk", "cpanel",       "whm",  "autodiscover", "autoconfig",
    "cmail",   "email",   "mx",           "mx1",  "mx2",          "default._domainkey",
    "_dmarc",  "google",  "googlehosted", "gv",   "gvc",          "gvt"};

using util::lower;

using util::split_whitespace;
using util::strip_trailing_dots;

// Runs one lookup over every name, concurrently, and keeps the names whose
// result is a non-empty list, in the order given.
Map probe_names(const std::vector<std::string>& names, const DNSCore& dns,
                LookupResult (DNSCore::*lookup)(const std::string&) const) {
    const LookupFn func = [&dns, lookup](const std::string& name) { return (dns.*lookup)(name); };
    const auto results = dns::ordered_parallel_map<LookupResult>(
        names.size(), dns.options().probe_concurrency,
        [&](std::size_t i) { return _safe_lookup(func, names[i]); });
    Map found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (results[i].has_records()) {
            found.push_back(MapEntry{names[i], Value(results[i].records())});
        }
    }
    return found;
}

std::vector<std::string> host_names(const std::string& domain,
                                    const std::vector<std::string>& labels) {
    std::vector<std::string> names;
    names.reserve(labels.size());
    for (const auto& label : labels) {
        names.push_back(label + "." + domain);
    }
    return names;
}

Value map_or_none(Map map) {
    return map.empty() ? Value() : Value(std::move(map));
}

} // namespace

LookupResult _safe_lookup(const LookupFn& func, const std::string& domain) {
    try {
        return func(domain);
    } catch (const std::exception& e) {
        return LookupResult::error(e.what());
    } catch (...) {
        return LookupResult::error("Unknown failure while looking up " + domain);
    }
}

Value _scan_service_hosts(const std::string& domain, const DNSCore& dns,
                          const std::vector<std::string>& hosts) {
    return Value(probe_names(host_names(domain, hosts), dns, &DNSCore::lookup_a));
}

Value _scan_service_cname(const std::string& domain, const DNSCore& dns,
                          const std::vector<std::string>& hosts) {
    return map_or_none(probe_names(host_names(domain, hosts), dns, &DNSCore::lookup_cname));
}

Value _reverse_from_a_records(const record::ResultsRecord& results, const DNSCore& dns) {
    const List addresses = record::list_elements(results, {"A", "AAAA"});
    // A lookup that throws leaves no entry; one that answers is stored whatever
    // it says. An address met twice keeps its first position and its last result.
    const auto answers = dns::ordered_parallel_map<std::optional<LookupResult>>(
        addresses.size(), dns.options().probe_concurrency,
        [&](std::size_t i) -> std::optional<LookupResult> {
            try {
                return dns.lookup_reverse(addresses[i]);
            } catch (...) {
                return std::nullopt;
            }
        });
    Map ptr;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (answers[i]) {
            record::map_set(ptr, addresses[i], answers[i]->to_value());
        }
    }
    return map_or_none(std::move(ptr));
}

Value _discover_light_cnames(const record::ResultsRecord& results, const DNSCore& dns,
                             const std::vector<std::string>& service_hosts) {
    const Value* domain_value = record::map_find(results, "domain");
    const std::string domain =
        domain_value && domain_value->is_text() ? lower(domain_value->as_text()) : std::string();

    // Ordered by code point, duplicates collapsed.
    std::set<std::string> candidates;
    for (const std::string_view label : BRUTE_HOSTS) {
        candidates.insert(std::string(label) + "." + domain);
    }
    for (const auto& label : service_hosts) {
        candidates.insert(lower(label) + "." + domain);
    }
    candidates.insert(domain);
    if (const Value* mx = record::map_find(results, "MX"); mx && mx->is_list()) {
        for (const auto& text : mx->as_list()) {
            // Only a text of exactly two fields names an exchange here: this
            // search adds names to probe and does not guess at odd texts. The
            // reverse DNS report, which only gathers addresses, takes the last
            // field of any text (dns/reports/reverse_dns.cpp).
            const auto fields = split_whitespace(text);
            if (fields.size() == 2) {
                candidates.insert(lower(strip_trailing_dots(fields[1])));
            }
        }
    }
    if (const Value* ns = record::map_find(results, "NS"); ns && ns->is_list()) {
        for (const auto& text : ns->as_list()) {
            candidates.insert(lower(strip_trailing_dots(text)));
        }
    }
    candidates.insert("_dmarc." + domain);

    const std::vector<std::string> names(candidates.begin(), candidates.end());
    return map_or_none(probe_names(names, dns, &DNSCore::lookup_cname));
}

} // namespace quorvane::scan

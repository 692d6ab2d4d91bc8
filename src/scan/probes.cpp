// Host probing and alias discovery. The one-call probing functions ask their
// names through ordered_parallel_map, so the maps come out in probe order
// whatever order the answers arrive in.

#include "scan/probes.h"

#include <array>
#include <functional>
#include <set>
#include <string_view>

#include "dns/mx_record.h"
#include "exec/parallel.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::scan {

using dns::DNSCore;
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

using Probe = Asked (*)(const DNSCore&, const std::string&);

// Asks every name with at most the DNSCore's probe concurrency in flight; the
// answers come back in the order of the names.
std::vector<Answer> ask_all(const std::vector<std::string>& names, const DNSCore& dns,
                            Probe probe) {
    return exec::ordered_parallel_map_on<Answer>(dns.session().executor.get(), names.size(),
                                                 dns.config().probe_concurrency,
                                                 [&](std::size_t i) {
                                                     Answer answer;
                                                     try {
                                                         Asked asked = probe(dns, names[i]);
                                                         answer.value = std::move(asked.value);
                                                         answer.cause = asked.cause;
                                                     } catch (...) {
                                                         answer.failure = std::current_exception();
                                                     }
                                                     return answer;
                                                 });
}

} // namespace

Value _normalize_cname_output(Value value) {
    return value.empty() ? Value("Hidden by DNS provider") : value;
}

Asked safe_lookup_value(const DNSCore& dns,
                        dns::LookupResult (DNSCore::*lookup)(const std::string&) const,
                        const std::string& name) {
    return _safe_lookup([&](const std::string& n) { return (dns.*lookup)(n); }, name);
}

dns::LookupResult _safe_lookup(const LookupFn& func, const std::string& domain) {
    try {
        return func(domain);
    } catch (const std::exception& e) {
        return dns::LookupResult::error(e.what());
    } catch (...) {
        return dns::LookupResult::error("Unknown failure while looking up " + domain);
    }
}

std::vector<std::string> service_host_names(const std::string& domain,
                                            const std::vector<std::string>& labels) {
    std::vector<std::string> names;
    names.reserve(labels.size());
    for (const auto& label : labels) {
        names.push_back(label + "." + domain);
    }
    return names;
}

std::vector<std::string> alias_candidates(const record::ResultsRecord& results,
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
            // This search adds names to probe: only a text of exactly two
            // fields names an exchange here.
            if (const dns::MxRecord parsed = dns::parse_mx(text); parsed.two_fields) {
                candidates.insert(lower(*parsed.exchange));
            }
        }
    }
    if (const Value* ns = record::map_find(results, "NS"); ns && ns->is_list()) {
        for (const auto& text : ns->as_list()) {
            candidates.insert(lower(strip_trailing_dots(text)));
        }
    }
    candidates.insert("_dmarc." + domain);
    return {candidates.begin(), candidates.end()};
}

Asked probe_a(const DNSCore& dns, const std::string& name) {
    return safe_lookup_value(dns, &DNSCore::lookup_a, name);
}

Asked probe_cname(const DNSCore& dns, const std::string& name) {
    return safe_lookup_value(dns, &DNSCore::lookup_cname, name);
}

Asked probe_reverse(const DNSCore& dns, const std::string& address) {
    return dns.lookup_reverse(address);
}

Map found_names(const std::vector<std::string>& names, const std::vector<Answer>& answers) {
    Map found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Value& value = answers[i].get();
        if (value.is_list() && !value.as_list().empty()) {
            found.push_back(MapEntry{names[i], value});
        }
    }
    return found;
}

Map reverse_map(const std::vector<std::string>& addresses, const std::vector<Answer>& answers) {
    Map ptr;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        if (!answers[i].failure) {
            record::map_set(ptr, addresses[i], answers[i].value);
        }
    }
    return ptr;
}

Value map_or_none(Map map) {
    return map.empty() ? Value() : Value(std::move(map));
}

Value extended_failure_value(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return record::lower_error(e.what());
    } catch (...) {
        return record::lower_error("Unknown failure");
    }
}

Value _scan_service_hosts(const std::string& domain, const DNSCore& dns,
                          const std::vector<std::string>& hosts) {
    const auto names = service_host_names(domain, hosts);
    return Value(found_names(names, ask_all(names, dns, probe_a)));
}

Value _scan_service_cname(const std::string& domain, const DNSCore& dns,
                          const std::vector<std::string>& hosts) {
    const auto names = service_host_names(domain, hosts);
    return map_or_none(found_names(names, ask_all(names, dns, probe_cname)));
}

Value _reverse_from_a_records(const record::ResultsRecord& results, const DNSCore& dns) {
    const auto addresses = record::list_elements(results, {"A", "AAAA"});
    return map_or_none(reverse_map(addresses, ask_all(addresses, dns, probe_reverse)));
}

Value _discover_light_cnames(const record::ResultsRecord& results, const DNSCore& dns,
                             const std::vector<std::string>& service_hosts) {
    const auto names = alias_candidates(results, service_hosts);
    return map_or_none(found_names(names, ask_all(names, dns, probe_cname)));
}

} // namespace quorvane::scan

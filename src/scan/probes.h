#pragma once
// The pieces the steps of the scan are made of (scan/steps.cpp builds its
// table from them): which names a step asks about, how one of them is asked,
// how the answers become the step's value, and the guard every record lookup
// goes through. The four probing functions below are the same probes as one
// call each, one question after another up to the DNSCore's probe
// concurrency, for a caller outside a scan.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dns/dns_core.h"
#include "record/value.h"

namespace quorvane::scan {

// "Hidden by DNS provider" for an empty value, the value itself otherwise.
record::Value _normalize_cname_output(record::Value value);

using LookupFn = std::function<dns::LookupResult(const std::string&)>;

// Calls one lookup and returns its result; a thrown failure becomes an error
// record with the failure's text.
dns::LookupResult _safe_lookup(const LookupFn& func, const std::string& domain);

// Map from probed host name to its A record texts (hosts with none are left
// out); possibly empty.
record::Value _scan_service_hosts(const std::string& domain, const dns::DNSCore& dns,
                                  const std::vector<std::string>& hosts);
// Map from probed host name to its CNAME targets, or no value when empty.
record::Value _scan_service_cname(const std::string& domain, const dns::DNSCore& dns,
                                  const std::vector<std::string>& hosts);
// Map from each address of "A" then "AAAA" to its reverse lookup result, or no
// value when there is none.
record::Value _reverse_from_a_records(const record::ResultsRecord& results,
                                      const dns::DNSCore& dns);
// Map from alias candidate to its CNAME targets, in candidate order, or no
// value when none has one.
record::Value _discover_light_cnames(const record::ResultsRecord& results, const dns::DNSCore& dns,
                                     const std::vector<std::string>& service_hosts);

// What one ask gives: a value and, when the value is the error record of a
// failed lookup, why the lookup failed (kept beside the value, never in it).
struct Asked {
    // A value with no lookup failure behind it.
    Asked(record::Value v) : value(std::move(v)) {}
    // A lookup's result as a value of the record, with its cause when it failed.
    Asked(const dns::LookupResult& result)
        : value(result.to_value()) {
        if (result.is_error()) {
            cause = result.cause();
        }
    }

    record::Value value;
    std::optional<dns::LookupResult::Cause> cause;
};

// What asking one question got: a value, or the failure the asking threw;
// and why the lookup behind an error record value failed.
struct Answer {
    record::Value value;
    std::exception_ptr failure;
    std::optional<dns::LookupResult::Cause> cause{};

    // The value; rethrows the failure.
    const record::Value& get() const {
        if (failure) {
            std::rethrow_exception(failure);
        }
        return value;
    }
};

// Each label, a dot and the domain, in the order of the labels.
std::vector<std::string> service_host_names(const std::string& domain,
                                            const std::vector<std::string>& labels);
// The names the alias search asks about, given what the record holds so far
// ("domain", and "MX" and "NS" when present): ascending by code point, each
// once. More keys present never drop a name, they only add some.
std::vector<std::string> alias_candidates(const record::ResultsRecord& results,
                                          const std::vector<std::string>& service_hosts);

// _safe_lookup of one record lookup of name, as a value of the record with
// the lookup's cause when it failed.
Asked safe_lookup_value(const dns::DNSCore& dns,
                        dns::LookupResult (dns::DNSCore::*lookup)(const std::string&) const,
                        const std::string& name);

// One probe each, as a value of the record: the A records of name, the CNAME
// targets of name (both through _safe_lookup, so neither throws for a DNS
// reason), and the reverse lookup of an address.
Asked probe_a(const dns::DNSCore& dns, const std::string& name);
Asked probe_cname(const dns::DNSCore& dns, const std::string& name);
Asked probe_reverse(const dns::DNSCore& dns, const std::string& address);

// The names whose answer is a non-empty list, each with it, in the order
// given; answers[i] answers names[i]. A failed answer is rethrown.
record::Map found_names(const std::vector<std::string>& names, const std::vector<Answer>& answers);
// Each address with its reverse answer, whatever it says; a failed answer
// leaves no entry, and an address met twice keeps its first position and takes
// its last answer. answers[i] answers addresses[i].
record::Map reverse_map(const std::vector<std::string>& addresses,
                        const std::vector<Answer>& answers);
// No value for an empty map.
record::Value map_or_none(record::Map map);

// What a mail or DNSSEC step stores when it failed: the lower-case "error"
// map with the failure's message.
record::Value extended_failure_value(const std::exception_ptr& failure);

} // namespace quorvane::scan

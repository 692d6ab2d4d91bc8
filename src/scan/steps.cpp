#include "scan/steps.h"

#include <utility>

#include "dns/reports/reports.h"
#include "scan/scan_options.h"

namespace quorvane::scan {

using dns::DNSCore;
using dns::LookupResult;
using record::ResultsRecord;
using record::Value;
using Kind = ScanStep::Kind;
using Questions = std::vector<std::string>;
using Answers = std::vector<Answer>;

namespace {

using Lookup = LookupResult (DNSCore::*)(const std::string&) const;

// Always the same questions, whatever is known.
auto fixed(Questions questions) {
    return [questions = std::move(questions)](const ResultsRecord&) { return questions; };
}

// The value of a step of one question: its answer.
Value the_answer(const ResultsRecord&, const Questions&, const Answers& answers) {
    return answers[0].get();
}

// One of the seven record lookups of the domain itself.
ScanStep record_step(int number, const std::string& key, const std::string& name, Lookup lookup) {
    return {.number = number,
            .key = key,
            .kind = Kind::Record,
            .asks = key,
            .questions = fixed({name}),
            .ask = [lookup](const DNSCore& dns,
                            const std::string& q) { return safe_lookup_value(dns, lookup, q); },
            .value = the_answer};
}

// Probes that keep the names whose answer holds records, as aliases.
Value found_aliases(const ResultsRecord&, const Questions& names, const Answers& answers) {
    return _normalize_cname_output(map_or_none(found_names(names, answers)));
}

} // namespace

std::vector<ScanStep> scan_steps(const std::string& name) {
    const std::vector<std::string> hosts(SERVICE_HOSTS.begin(), SERVICE_HOSTS.end());
    const Questions service_names = service_host_names(name, hosts);

    std::vector<ScanStep> steps;
    steps.push_back(record_step(1, "A", name, &DNSCore::lookup_a));
    steps.push_back(
        {.number = 2,
         .key = "SERVICE_A",
         .kind = Kind::Probe,
         .asks = "A",
         .questions = fixed(service_names),
         .ask = probe_a,
         .value = [](const ResultsRecord&, const Questions& names, const Answers& answers) {
             return Value(found_names(names, answers));
         }});
    steps.push_back(record_step(3, "AAAA", name, &DNSCore::lookup_aaaa));
    steps.push_back(record_step(4, "MX", name, &DNSCore::lookup_mx));
    steps.push_back(record_step(5, "NS", name, &DNSCore::lookup_ns));
    steps.push_back(record_step(6, "TXT", name, &DNSCore::lookup_txt));
    steps.push_back(record_step(7, "SOA", name, &DNSCore::lookup_soa));
    ScanStep cname = record_step(8, "CNAME", name, &DNSCore::lookup_cname);
    cname.value = [](const ResultsRecord&, const Questions&, const Answers& answers) {
        return _normalize_cname_output(answers[0].get());
    };
    steps.push_back(std::move(cname));
    // The addresses of "A", then those of "AAAA", each as soon as it is known.
    steps.push_back(
        {.number = 9,
         .key = "PTR",
         .kind = Kind::Probe,
         .needs = {"A", "AAAA"},
         .asks = "PTR",
         .questions =
             [](const ResultsRecord& known) {
                 return record::list_elements(known, {"A", "AAAA"});
             },
         .ask = probe_reverse,
         .value =
             [](const ResultsRecord&, const Questions& addresses, const Answers& answers) {
                 return map_or_none(reverse_map(addresses, answers));
             }});
    steps.push_back({.number = 10,
                     .key = "SERVICE_CNAME",
                     .kind = Kind::Probe,
                     .asks = "CNAME",
                     .questions = fixed(service_names),
                     .ask = probe_cname,
                     .value = found_aliases});
    // The fixed candidates at once; the exchangers and the name servers as
    // soon as "MX" and "NS" are known.
    steps.push_back(
        {.number = 11,
         .key = "DISCOVERED_CNAME",
         .kind = Kind::Probe,
         .needs = {"MX", "NS"},
         .asks = "CNAME",
         .questions =
             [hosts](const ResultsRecord& known) { return alias_candidates(known, hosts); },
         .ask = probe_cname,
         .value = found_aliases});

    steps.push_back({.number = 12,
                     .key = "SPF",
                     .kind = Kind::Extended,
                     .needs = {"TXT"},
                     .questions = fixed({}),
                     .value = [name](const ResultsRecord& known, const Questions&, const Answers&) {
                         auto spf = dns::extract_spf_from_results(known, name);
                         return spf ? Value(std::move(*spf)) : Value();
                     }});
    steps.push_back(
        {.number = 13,
         .key = "DMARC",
         .kind = Kind::Extended,
         .asks = "DMARC",
         .questions = fixed({name}),
         .ask = [](const DNSCore& dns,
                   const std::string& q) { return Value(dns::build_dmarc_report(dns, q)); },
         .value = the_answer});
    // One question per selector; the report joins their lines in selector order.
    steps.push_back({.number = 14,
                     .key = "DKIM",
                     .kind = Kind::Extended,
                     .asks = "DKIM",
                     .questions = fixed({dns::DKIM_SELECTORS.begin(), dns::DKIM_SELECTORS.end()}),
                     .ask =
                         [name](const DNSCore& dns, const std::string& selector) {
                             return Value(dns::dkim_selector_lines(dns, name, selector));
                         },
                     .value =
                         [name](const ResultsRecord&, const Questions&, const Answers& answers) {
                             std::vector<std::vector<std::string>> per_selector;
                             for (const auto& answer : answers) {
                                 per_selector.push_back(answer.get().as_list());
                             }
                             return Value(dns::dkim_report(name, per_selector));
                         }});
    steps.push_back({.number = 15,
                     .key = "DNSSEC",
                     .kind = Kind::Extended,
                     .asks = "DNSSEC",
                     .questions = fixed({name}),
                     .ask = [](const DNSCore& dns,
                               const std::string& q) { return Value(dns::detect_dnssec(dns, q)); },
                     .value = the_answer});
    return steps;
}

} // namespace quorvane::scan

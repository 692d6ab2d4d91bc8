#include "scan/deep_scan.h"

#include <thread>

#include "scan/pipeline.h"
#include "scan/probes.h"
#include "util/text_case.h"

namespace quorvane::scan {

using dns::DNSCore;
using record::ResultsRecord;
using record::Value;

namespace {

constexpr int TOTAL_STEPS = 15;

struct Step {
    const char* key;
    std::function<Value(const std::string& domain, const DNSCore& dns,
                        const ResultsRecord& results)>
        run;
};

// The steps in order, one lookup at a time; each pause holds back the next
// step. The result every pipelined scan must equal.
ResultsRecord walk(const std::string& name, const ProgressCallback& progress,
                   const ScanOptions& options) {
    const std::vector<std::string> service_hosts(SERVICE_HOSTS.begin(), SERVICE_HOSTS.end());
    dns::DnsCoreOptions one_at_a_time = options.dns;
    one_at_a_time.probe_concurrency = 1;
    const DNSCore dns(std::move(one_at_a_time));

    ResultsRecord results;
    results.push_back({"domain", Value(name)});

    const std::vector<Step> main_steps = {
        {"A", [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_a, d); }},
        {"SERVICE_A",
         [&](auto& d, auto& c, auto&) { return _scan_service_hosts(d, c, service_hosts); }},
        {"AAAA",
         [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_aaaa, d); }},
        {"MX",
         [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_mx, d); }},
        {"NS",
         [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_ns, d); }},
        {"TXT",
         [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_txt, d); }},
        {"SOA",
         [](auto& d, auto& c, auto&) { return safe_lookup_value(c, &DNSCore::lookup_soa, d); }},
        {"CNAME",
         [](auto& d, auto& c, auto&) {
             return _normalize_cname_output(safe_lookup_value(c, &DNSCore::lookup_cname, d));
         }},
        {"PTR", [](auto&, auto& c, auto& r) { return _reverse_from_a_records(r, c); }},
        {"SERVICE_CNAME",
         [&](auto& d, auto& c, auto&) {
             return _normalize_cname_output(_scan_service_cname(d, c, service_hosts));
         }},
        {"DISCOVERED_CNAME",
         [&](auto&, auto& c, auto& r) {
             return _normalize_cname_output(_discover_light_cnames(r, c, service_hosts));
         }},
    };
    const std::vector<Step> extended_steps = {
        {"SPF",
         [](auto& d, auto&, auto& r) {
             auto spf = DNSCore::extract_spf_from_results(r, d);
             return spf ? Value(std::move(*spf)) : Value();
         }},
        {"DMARC", [](auto& d, auto& c, auto&) { return Value(c.build_dmarc_report(d)); }},
        {"DKIM", [](auto& d, auto& c, auto&) { return Value(c.build_dkim_report(d)); }},
        {"DNSSEC", [](auto& d, auto& c, auto&) { return Value(c.detect_dnssec(d)); }},
    };

    auto finish_step = [&](int step) {
        if (progress) {
            progress(step, TOTAL_STEPS);
        }
        if (options.pause.count() > 0) {
            std::this_thread::sleep_for(options.pause);
        }
    };

    int step = 0;
    for (const auto& s : main_steps) {
        ++step;
        Value value = s.run(name, dns, results);
        if (const Value* error = value.find("ERROR")) {
            return ResultsRecord{{"ERROR", *error}};
        }
        results.push_back({s.key, std::move(value)});
        finish_step(step);
    }
    for (const auto& s : extended_steps) {
        ++step;
        Value value;
        try {
            value = s.run(name, dns, results);
        } catch (...) {
            value = extended_failure_value(std::current_exception());
        }
        results.push_back({s.key, std::move(value)});
        finish_step(step);
    }
    return results;
}

} // namespace

ResultsRecord deep_scan(const std::string& domain, const ProgressCallback& progress,
                        const ScanOptions& options) {
    const std::string name = util::lower(domain);
    if (options.max_in_flight <= 1) {
        return walk(name, progress, options);
    }
    return run_pipeline(name, progress, options);
}

} // namespace quorvane::scan

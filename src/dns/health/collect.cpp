// Collecting the evidence: the delegation at the parent, then every address
// of every NS name, each probed, and the zone's own answers about its names.

#include "dns/health/collect.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <utility>

#include "dns/health/reply.h"
#include "dns/mx_record.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health {

namespace {

// The question a server that recurses for anyone answers: the root's SOA,
// outside every zone a domain's server is meant to serve.
constexpr const char* OUTSIDE_NAME = ".";

// The probes of every server, in the order of a ServerProbes' replies as
// probe_all asks them. The SOA over UDP with EDNS and the DNSKEY set ask for
// signatures (DO): signature-lifetimes reads them, and no further question
// is needed.
struct ProbeQuestion {
    const char* name; // nullptr: the zone
    const char* type;
    ProbeOptions options;
};
constexpr ProbeQuestion PROBES[] = {
    {nullptr, "SOA", {false, true, false, true}},  {nullptr, "SOA", {false, false, false}},
    {nullptr, "SOA", {false, false, true}}, // without EDNS: a fault of TCP's own, not of EDNS
    {OUTSIDE_NAME, "SOA", {true, true, false}},    {nullptr, "NS", {false, true, false}},
    {nullptr, "AXFR", {false, false, true}},       {nullptr, "DNSKEY", {false, true, false, true}},
    {nullptr, "NSEC3PARAM", {false, true, false}},
};
constexpr std::size_t PROBE_COUNT = std::size(PROBES);

class Collector {
public:
    Collector(const Prober& prober, Evidence& evidence) : prober_(prober), e_(evidence) {}

    void run() {
        const auto walk = find_parent(prober_, e_);
        if (!e_.parent_nxdomain) {
            ask_parent(prober_, e_, walk);
        }
        if (e_.nxdomain()) {
            return;
        }
        // Every name the parent or the zone (as the resolvers see it) names.
        std::vector<std::string> names = e_.parent_ns;
        for (const auto& text : e_.resolver_ns.records()) {
            names.push_back(util::lower(util::strip_trailing_dots(text)));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (names.empty()) {
            return;
        }
        find_servers(names);
        probe_all(names, 0);
        // Names only the zone's own NS set gives are servers too: found and
        // probed in a second round (a delegation that matches needs none).
        std::vector<std::string> extra = minus(zone_ns(e_), names);
        if (!extra.empty()) {
            const std::size_t first = e_.servers.size();
            find_servers(extra);
            probe_all(extra, first);
            names.insert(names.end(), extra.begin(), extra.end());
            std::sort(names.begin(), names.end());
        }
        e_.names = std::move(names);
        ask_mx_aliases();
    }

private:
    bool in_zone(const std::string& name) const { return at_or_below(name, e_.domain); }

    // The addresses of every name server: the glue for a name inside the zone
    // that has it; for every other name its addresses and its alias, all
    // looked up at once.
    void find_servers(const std::vector<std::string>& names) {
        std::vector<std::string> looked_up;
        for (const auto& name : names) {
            const auto glue = e_.glue.find(name);
            if (in_zone(name) && glue != e_.glue.end()) {
                for (const auto& address : glue->second) {
                    e_.servers.push_back({name, address});
                }
            } else {
                looked_up.push_back(name);
            }
        }
        static constexpr const char* TYPES[] = {"CNAME", "A", "AAAA"};
        std::vector<LookupResult> results(looked_up.size() * 3, LookupResult::list({}));
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < results.size(); ++i) {
            tasks.push_back(
                [&, i] { results[i] = prober_.lookup(looked_up[i / 3], TYPES[i % 3]); });
        }
        prober_.all_at_once(tasks);
        for (std::size_t n = 0; n < looked_up.size(); ++n) {
            NameFacts facts{looked_up[n], std::move(results[n * 3]), {}};
            for (std::size_t k = 1; k < 3; ++k) {
                const LookupResult& result = results[n * 3 + k];
                if (result.failed_to_answer()) {
                    facts.failed.push_back(result.message());
                }
                for (const auto& address : result.records()) {
                    e_.servers.push_back({looked_up[n], address});
                }
            }
            e_.looked_up.push_back(std::move(facts));
        }
    }

    // Every probe of every server, and the zone's own answers about the names
    // inside it (each NS name's addresses and alias, the apex's alias and MX
    // set) asked of every server, all at once: a silent server costs one
    // timeout. Servers from first on are the ones not probed yet.
    void probe_all(const std::vector<std::string>& names, std::size_t first) {
        const std::string& zone = e_.domain;
        std::vector<std::pair<std::string, std::string>> questions;
        if (first == 0) {
            questions = {{zone, "CNAME"}, {zone, "MX"}};
        }
        for (const auto& name : names) {
            if (in_zone(name)) {
                for (const char* type : {"A", "AAAA", "CNAME"}) {
                    questions.emplace_back(name, type);
                }
            }
        }
        const std::size_t servers = e_.servers.size() - first;
        std::vector<ProbeReply> replies(servers * PROBE_COUNT);
        std::vector<std::vector<ProbeReply>> answers(questions.size(),
                                                     std::vector<ProbeReply>(servers));
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            tasks.push_back([&, i] {
                const ProbeQuestion& q = PROBES[i % PROBE_COUNT];
                replies[i] = prober_.probe(e_.servers[first + i / PROBE_COUNT],
                                           q.name ? q.name : zone, q.type, q.options);
            });
        }
        for (std::size_t q = 0; q < questions.size(); ++q) {
            for (std::size_t s = 0; s < servers; ++s) {
                tasks.push_back([&, q, s] {
                    answers[q][s] =
                        prober_.ask(e_.servers[first + s], questions[q].first, questions[q].second);
                });
            }
        }
        if (first == 0 && !e_.parent_ds.empty()) {
            // The chain of trust, walked beside the probes: ds-match reads it.
            tasks.push_back([this] { e_.chain = prober_.chain(e_.domain); });
        }
        prober_.all_at_once(tasks);
        for (std::size_t i = 0; i < servers; ++i) {
            auto* r = &replies[i * PROBE_COUNT];
            e_.probes.push_back({std::move(r[0]), std::move(r[1]), std::move(r[2]), std::move(r[3]),
                                 std::move(r[5]), std::move(r[4]), std::move(r[6]),
                                 std::move(r[7])});
        }
        // The zone's word on each question: the first authoritative answer.
        for (std::size_t q = 0; q < questions.size(); ++q) {
            const auto& [name, type] = questions[q];
            const ProbeReply* reply = nullptr;
            std::size_t from = 0;
            for (const auto& r : answers[q]) {
                if (r.status == ProbeReply::Status::Reply && r.header.authoritative &&
                    (r.header.rcode == "NOERROR" || r.header.rcode == "NXDOMAIN")) {
                    reply = &r;
                    break;
                }
                ++from;
            }
            if (!reply) {
                continue;
            }
            e_.zone_answered = true;
            const auto records = records_of(reply->answer, type, name);
            if (type == "CNAME" && name == zone) {
                e_.apex_alias = records;
            } else if (type == "MX") {
                e_.mx = records;
                e_.mx_answered = true;
                e_.mx_server = first + from;
            } else if (type == "CNAME") {
                e_.zone_aliases[name] = records;
            } else {
                e_.zone_addresses[name].insert(records.begin(), records.end());
            }
        }
    }

    // Whether each MX target is an alias, and whether it has an address.
    // Targets inside the zone are asked of the servers that answered for it,
    // the others looked up, all at once.
    void ask_mx_aliases() {
        if (!e_.zone_answered) {
            return;
        }
        for (const auto& text : e_.mx) {
            const MxRecord record = parse_mx(text);
            if (record.two_fields && record.exchange && !record.exchange->empty()) {
                e_.mx_hosts.push_back(*record.exchange);
            }
        }
        std::vector<const Server*> answering;
        for (std::size_t i = 0; i < e_.servers.size(); ++i) {
            if (not_authoritative(soa_reply(e_.probes[i])).empty()) {
                answering.push_back(&e_.servers[i]);
            }
        }
        const std::vector<std::string>& hosts = e_.mx_hosts;
        static constexpr const char* TYPES[] = {"CNAME", "A", "AAAA"};
        // Per host and type: 1 records, 0 none, -1 no answer.
        std::vector<int> found(hosts.size() * 3, -1);
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < found.size(); ++i) {
            tasks.push_back([&, i] {
                const std::string& host = hosts[i / 3];
                const char* type = TYPES[i % 3];
                if (!in_zone(host)) {
                    const LookupResult r = prober_.lookup(host, type);
                    found[i] = r.has_records()                                             ? 1
                               : r.is_list() || r.cause() == LookupResult::Cause::NxDomain ? 0
                                                                                           : -1;
                    return;
                }
                for (const Server* server : answering) {
                    const ProbeReply r = prober_.ask(*server, host, type);
                    if (r.status == ProbeReply::Status::Reply && r.header.authoritative &&
                        (r.header.rcode == "NOERROR" || r.header.rcode == "NXDOMAIN")) {
                        found[i] = records_of(r.answer, type, host).empty() ? 0 : 1;
                        return;
                    }
                }
            });
        }
        prober_.all_at_once(tasks);
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            const int* f = &found[h * 3];
            e_.mx_alias.push_back(f[0] == 1);
            e_.mx_address.push_back(f[1] == 1 || f[2] == 1     ? std::optional<bool>(true)
                                    : f[1] == -1 || f[2] == -1 ? std::nullopt
                                                               : std::optional<bool>(false));
        }
    }

    const Prober& prober_;
    Evidence& e_;
};

} // namespace

Evidence collect_evidence(const DNSCore& core, const std::string& domain) {
    Evidence evidence;
    evidence.domain = domain;
    evidence.asked = std::time(nullptr);
    const Prober prober(core);
    Collector(prober, evidence).run();
    return evidence;
}

} // namespace quorvane::dns::health

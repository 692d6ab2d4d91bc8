// Collecting the evidence: the delegation at the parent, then every address
// of every NS name, each probed, and the zone's own answers about its names.

#include "dns/health/collect.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <set>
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
// is needed. The CDS and CDNSKEY sets ask for theirs: cds-cdnskey checks
// them against the keys.
struct ProbeQuestion {
    const char* name; // nullptr: the zone
    const char* type;
    ProbeOptions options;
    bool mixed_case = false; // the name in mixed case (mixed_case_name)
    bool nx = false;         // NX_PROBE_LABEL under the zone
};
constexpr ProbeQuestion PROBES[] = {
    {nullptr, "SOA", {false, true, false, true}},
    {nullptr, "SOA", {false, false, false}},
    {nullptr, "SOA", {false, false, true}}, // without EDNS: a fault of TCP's own, not of EDNS
    {OUTSIDE_NAME, "SOA", {true, true, false}},
    {nullptr, "NS", {false, true, false}},
    {nullptr, "AXFR", {false, false, true}},
    {nullptr, "DNSKEY", {false, true, false, true}},
    {nullptr, "NSEC3PARAM", {false, true, false}},
    {nullptr, "SOA", {false, true, false, false, 1}},
    {nullptr, "SOA", {false, true, false, false, 0, 0, UNKNOWN_EDNS_OPTION}},
    {nullptr, "SOA", {false, true, false, false, 0, UNASSIGNED_EDNS_FLAG}},
    {nullptr, "AAAA", {false, true, false}},
    {OUTSIDE_NAME, "NS", {false, true, false}},
    // The one SOA question with EDNS but neither DO nor anything unknown:
    // evidence, which does not tell letter case apart, tells it apart so.
    {nullptr, "SOA", {false, true, false}, true},
    {"version.bind", "TXT", {false, true, false, false, 0, 0, 0, true}},
    {"version.server", "TXT", {false, true, false, false, 0, 0, 0, true}},
    {nullptr, "DNSKEY", {false, true, false, true, 0, 0, 0, false, 512}},
    {nullptr, "CDS", {false, true, false, true}},
    {nullptr, "CDNSKEY", {false, true, false, true}},
    {nullptr, "A", {false, true, false, true}, false, true},
};
constexpr std::size_t PROBE_COUNT = std::size(PROBES);

class Collector {
public:
    Collector(const Prober& prober, Evidence& evidence) : prober_(prober), e_(evidence) {}

    void run() {
        const auto walk = find_parent(prober_, e_);
        // A DS set at the parent: the chain of trust is walked from now on,
        // beside everything else, since nothing else waits for it (ds-match
        // reads it) and its questions need no answer of the rest.
        chain_started_ = walk && std::any_of(walk->ds.begin(), walk->ds.end(), [&](const auto& r) {
                             return r && !records_of(r->answer, "DS", e_.domain).empty();
                         });
        if (!chain_started_) {
            ask_zone(walk);
            return;
        }
        dnssec::ChainResult chain;
        prober_.all_at_once({[&] { chain = prober_.chain(e_.domain); }, [&] { ask_zone(walk); }});
        e_.chain = std::move(chain);
    }

private:
    // Everything but the chain of trust: the rest of the parent, then the
    // zone's servers, in rounds. The servers the walk's own referral names
    // are probed while the other servers of the parent are asked; the ones
    // only those, or the zone's own NS set, name come in a later round (a
    // delegation that matches needs none).
    void ask_zone(const std::optional<WalkReply>& walk) {
        std::vector<std::string> first; // the names the first round probes
        std::map<std::string, std::set<std::string>> first_glue;
        if (walk && !e_.parent_nxdomain) {
            referral_of(walk->reply, first, first_glue);
        }
        if (first.empty()) {
            if (!e_.parent_nxdomain) {
                ask_parent(prober_, e_, walk);
            }
        } else {
            prober_.all_at_once({[&] { ask_parent(prober_, e_, walk); },
                                 [&] {
                                     find_servers(first, first_glue);
                                     probe_all(first, 0, true);
                                 }});
        }
        if (e_.nxdomain()) {
            return;
        }
        const auto rest = [&] { later_rounds(std::move(first), first_glue); };
        if (chain_started_ || e_.parent_ds.empty()) {
            rest();
            return;
        }
        // The walk's server gave no DS set but another server of the parent
        // did: the chain of trust is walked beside the rest.
        dnssec::ChainResult chain;
        prober_.all_at_once({[&] { chain = prober_.chain(e_.domain); }, rest});
        e_.chain = std::move(chain);
    }

    // The NS names (sorted) and the glue of a referral to the domain: the
    // names of the first round, those inside the zone only with glue (the
    // others' glue may come from another server of the parent).
    void referral_of(const ProbeReply& r, std::vector<std::string>& names,
                     std::map<std::string, std::set<std::string>>& glue) const {
        auto delegated = records_of(r.authority, "NS", e_.domain);
        if (delegated.empty()) {
            delegated = records_of(r.answer, "NS", e_.domain);
        }
        for (const auto& name : delegated) {
            for (const char* type : {"A", "AAAA"}) {
                for (const auto& address : records_of(r.additional, type, name)) {
                    glue[name].insert(address);
                }
            }
            if (!in_zone(name) || glue.count(name) != 0) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }

    // Every server the first round did not probe, found and probed: names the
    // other servers of the parent, the resolvers or the zone's own NS set
    // give, and glue addresses the walk's server did not give; then the MX
    // targets.
    void later_rounds(std::vector<std::string> names,
                      const std::map<std::string, std::set<std::string>>& first_glue) {
        bool apex_asked = !names.empty();
        // The first round's names at the addresses only other servers of the
        // parent give as their glue.
        std::vector<Server> more;
        for (const auto& name : names) {
            const auto all = e_.glue.find(name);
            const auto had = first_glue.find(name);
            if (!in_zone(name) || all == e_.glue.end() || had == first_glue.end()) {
                continue;
            }
            for (const auto& address : all->second) {
                if (had->second.count(address) == 0) {
                    more.push_back({name, address});
                }
            }
        }
        // Each round can bring new names with the zone's answers; a zone
        // whose servers keep naming new ones is followed this far.
        constexpr int MAX_ROUNDS = 4;
        for (int round = 0; round < MAX_ROUNDS; ++round) {
            std::vector<std::string> wanted = e_.parent_ns;
            for (const auto& text : e_.resolver_ns.records()) {
                wanted.push_back(util::lower(util::strip_trailing_dots(text)));
            }
            const auto zone = zone_ns(e_);
            wanted.insert(wanted.end(), zone.begin(), zone.end());
            std::sort(wanted.begin(), wanted.end());
            wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
            const std::vector<std::string> fresh = minus(wanted, names);
            const std::size_t start = e_.servers.size();
            e_.servers.insert(e_.servers.end(), more.begin(), more.end());
            more.clear();
            if (fresh.empty() && e_.servers.size() == start) {
                break;
            }
            find_servers(fresh, e_.glue);
            probe_all(fresh, start, !apex_asked);
            apex_asked = true;
            names.insert(names.end(), fresh.begin(), fresh.end());
            std::sort(names.begin(), names.end());
        }
        e_.names = std::move(names);
        ask_mx_aliases();
    }

    bool in_zone(const std::string& name) const { return at_or_below(name, e_.domain); }

    // The addresses of every name server: the glue for a name inside the zone
    // that has it; for every other name its addresses and its alias, all
    // looked up at once.
    void find_servers(const std::vector<std::string>& names,
                      const std::map<std::string, std::set<std::string>>& glue) {
        std::vector<std::string> looked_up;
        for (const auto& name : names) {
            const auto found = glue.find(name);
            if (in_zone(name) && found != glue.end()) {
                for (const auto& address : found->second) {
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
    // timeout. Servers from first on are the ones not probed yet; apex: the
    // apex's alias and MX set are asked too.
    void probe_all(const std::vector<std::string>& names, std::size_t first, bool apex) {
        const std::string& zone = e_.domain;
        std::vector<std::pair<std::string, std::string>> questions;
        if (apex) {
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
        // One task a server, asking all of its questions at once: the
        // probes, then the zone's questions.
        std::vector<dns::Probe> round;
        for (const ProbeQuestion& q : PROBES) {
            round.push_back({q.mixed_case ? mixed_case_name(zone)
                             : q.nx       ? std::string(NX_PROBE_LABEL) + "." + zone
                             : q.name     ? q.name
                                          : zone,
                             q.type, q.options});
        }
        for (const auto& [name, type] : questions) {
            round.push_back({name, type, {false, true, false}});
        }
        std::vector<std::vector<ProbeReply>> asked(servers);
        // Beside them, each server's address looked up by its reverse name.
        std::vector<LookupResult> reverse(servers, LookupResult::list({}));
        std::vector<std::function<void()>> tasks;
        for (std::size_t s = 0; s < servers; ++s) {
            tasks.push_back([&, s] { asked[s] = prober_.probe_all(e_.servers[first + s], round); });
            tasks.push_back(
                [&, s] { reverse[s] = prober_.reverse(e_.servers[first + s].address); });
        }
        prober_.all_at_once(tasks);
        std::vector<ProbeReply> replies;
        std::vector<std::vector<ProbeReply>> answers(questions.size(),
                                                     std::vector<ProbeReply>(servers));
        for (std::size_t s = 0; s < servers; ++s) {
            for (std::size_t i = 0; i < PROBE_COUNT; ++i) {
                replies.push_back(std::move(asked[s][i]));
            }
            for (std::size_t q = 0; q < questions.size(); ++q) {
                answers[q][s] = std::move(asked[s][PROBE_COUNT + q]);
            }
        }
        for (std::size_t i = 0; i < servers; ++i) {
            auto* r = &replies[i * PROBE_COUNT];
            e_.probes.push_back({std::move(r[0]),  std::move(r[1]),  std::move(r[2]),
                                 std::move(r[3]),  std::move(r[5]),  std::move(r[4]),
                                 std::move(r[6]),  std::move(r[7]),  std::move(r[8]),
                                 std::move(r[9]),  std::move(r[10]), std::move(r[11]),
                                 std::move(r[12]), std::move(r[13]), std::move(r[14]),
                                 std::move(r[15]), std::move(r[16]), std::move(r[17]),
                                 std::move(r[18]), std::move(r[19]), std::move(reverse[i])});
        }
        // The zone's word on each question: the first authoritative answer.
        for (std::size_t q = 0; q < questions.size(); ++q) {
            const auto& [name, type] = questions[q];
            for (std::size_t s = 0; s < servers; ++s) {
                e_.own_answers.push_back({first + s, name, type, answers[q][s]});
            }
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
        std::vector<std::size_t> inside; // asked of the zone's servers
        std::vector<std::function<void()>> tasks;
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            if (in_zone(hosts[h])) {
                inside.push_back(h);
                continue;
            }
            for (std::size_t t = 0; t < 3; ++t) {
                tasks.push_back([&, h, t] {
                    const LookupResult r = prober_.lookup(hosts[h], TYPES[t]);
                    found[h * 3 + t] = r.has_records() ? 1
                                       : r.is_list() || r.cause() == LookupResult::Cause::NxDomain
                                           ? 0
                                           : -1;
                });
            }
        }
        // The targets inside the zone, all at once of the first server that
        // answered for it; those it gives no authoritative answer of the next.
        tasks.push_back([&] {
            std::vector<std::size_t> left; // host * 3 + type
            for (const std::size_t h : inside) {
                for (std::size_t t = 0; t < 3; ++t) {
                    left.push_back(h * 3 + t);
                }
            }
            for (const Server* server : answering) {
                if (left.empty()) {
                    break;
                }
                std::vector<dns::Probe> round;
                for (const std::size_t i : left) {
                    round.push_back({hosts[i / 3], TYPES[i % 3], {false, true, false}});
                }
                const std::vector<ProbeReply> replies = prober_.probe_all(*server, round);
                std::vector<std::size_t> unanswered;
                for (std::size_t k = 0; k < left.size(); ++k) {
                    const ProbeReply& r = replies[k];
                    const std::size_t i = left[k];
                    if (r.status == ProbeReply::Status::Reply && r.header.authoritative &&
                        (r.header.rcode == "NOERROR" || r.header.rcode == "NXDOMAIN")) {
                        found[i] = records_of(r.answer, TYPES[i % 3], hosts[i / 3]).empty() ? 0 : 1;
                    } else {
                        unanswered.push_back(i);
                    }
                }
                left = std::move(unanswered);
            }
        });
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
    // The chain of trust is walked beside the rest (run).
    bool chain_started_ = false;
};

} // namespace

std::string mixed_case_name(const std::string& zone) {
    std::string out = zone;
    bool upper = true;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            if (upper) {
                c = static_cast<char>(c - 'a' + 'A');
            }
            upper = !upper;
        }
    }
    return out;
}

Evidence collect_evidence(const DNSCore& core, const std::string& domain) {
    Evidence evidence;
    evidence.domain = domain;
    evidence.asked = std::time(nullptr);
    const Prober prober(core);
    Collector(prober, evidence).run();
    return evidence;
}

} // namespace quorvane::dns::health

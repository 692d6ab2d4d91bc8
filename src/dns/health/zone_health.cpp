#include "dns/health/zone_health.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "dns/client/client.h"
#include "dns/client/profile.h"
#include "dns/dns_core.h"
#include "dns/dnssec/chain.h"
#include "dns/mx_record.h"
#include "exec/parallel.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health {

namespace {

// Time limit of one probe of one server, in seconds (scaled like lookups).
constexpr double PROBE_LIMIT = 3.0;
// The question a server that recurses for anyone answers: the root's SOA,
// outside every zone a domain's server is meant to serve.
constexpr const char* OUTSIDE_NAME = ".";

struct Server {
    std::string name;
    std::string address;
    std::uint16_t port = 0; // 0: the port of discovered servers
    std::string text() const { return name + " (" + address + ")"; }
};

// Referrals a walk from the root follows at most: a name has at most 127
// labels, and a walk that goes on longer is going round in circles.
constexpr int MAX_REFERRALS = 32;

struct Soa {
    unsigned long serial = 0;
    unsigned long timers[4] = {}; // refresh, retry, expire, minimum
};

// What every probe of one server found.
struct Probed {
    ProbeReply udp;      // SOA, no recursion, EDNS
    ProbeReply plain;    // SOA, no recursion, no EDNS
    ProbeReply tcp;      // SOA over TCP, no EDNS
    ProbeReply outside;  // the root's SOA, recursion desired
    ProbeReply transfer; // AXFR over TCP, first message
    ProbeReply ns;       // the zone's NS set, no recursion, EDNS
};
constexpr std::size_t PROBES = 6;

// The record sets of one type in a section, whose owner is name (absolute or
// not, any case).
std::vector<std::string> records_of(const std::vector<RecordSet>& section, const std::string& type,
                                    const std::string& name) {
    std::vector<std::string> out;
    for (const auto& set : section) {
        if (set.type == type &&
            util::lower(util::strip_trailing_dots(set.owner)) == util::lower(name)) {
            for (const auto& text : set.records) {
                out.push_back(util::lower(util::strip_trailing_dots(text)));
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// The owner of the first NS set of a section, lower case, without the dot;
// no value when the section has none.
std::optional<std::string> ns_owner(const std::vector<RecordSet>& section) {
    for (const auto& set : section) {
        if (set.type == "NS") {
            return util::lower(util::strip_trailing_dots(set.owner));
        }
    }
    return std::nullopt;
}

// Whether name is zone or below it (both without the trailing dot; "" is the
// root).
bool at_or_below(const std::string& name, const std::string& zone) {
    return zone.empty() || name == zone ||
           (name.size() > zone.size() &&
            name.compare(name.size() - zone.size(), zone.size(), zone) == 0 &&
            name[name.size() - zone.size() - 1] == '.');
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::vector<std::string> minus(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

std::optional<Soa> soa_of(const ProbeReply& reply) {
    if (reply.status != ProbeReply::Status::Reply || reply.header.rcode != "NOERROR") {
        return std::nullopt;
    }
    for (const auto& set : reply.answer) {
        if (set.type != "SOA" || set.records.empty()) {
            continue;
        }
        const auto fields = util::split_whitespace(set.records.front());
        if (fields.size() < 7) {
            return std::nullopt;
        }
        try {
            Soa soa;
            soa.serial = std::stoul(fields[2]);
            for (std::size_t i = 0; i < 4; ++i) {
                soa.timers[i] = std::stoul(fields[3 + i]);
            }
            return soa;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool has_type(const ProbeReply& reply, const std::string& type) {
    return std::any_of(reply.answer.begin(), reply.answer.end(),
                       [&type](const RecordSet& set) { return set.type == type; });
}

// Why a server's answer to the zone's SOA is not an authoritative answer,
// or empty when it is.
std::string not_authoritative(const ProbeReply& reply) {
    switch (reply.status) {
    case ProbeReply::Status::Timeout:
        return "did not answer";
    case ProbeReply::Status::Failed:
    case ProbeReply::Status::Stopped:
        return "could not be asked: " + reply.error;
    case ProbeReply::Status::Reply:
        break;
    }
    if (reply.header.rcode != "NOERROR") {
        return "answered " + reply.header.rcode;
    }
    if (!reply.header.authoritative) {
        return "answered without the AA bit (not authoritative)";
    }
    if (!has_type(reply, "SOA")) {
        return "answered without the zone's SOA record";
    }
    return {};
}

std::string ipv4_prefix24(const std::string& address) {
    const auto last = address.rfind('.');
    return last == std::string::npos ? address : address.substr(0, last);
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

class Check {
public:
    // domain: without the trailing dot, in lower case.
    Check(const DNSCore& core, std::string domain) : core_(core), domain_(std::move(domain)) {}

    ZoneHealth run() {
        ZoneHealth out;
        out.domain = domain_;
        find_parent();
        if (!parent_nxdomain_) {
            ask_parent();
        }
        if (parent_nxdomain_ || (parent_ns_.empty() && resolver_ns_.is_error() &&
                                 resolver_ns_.cause() == LookupResult::Cause::NxDomain)) {
            add("ns-count", Grade::Fail, domain_ + " does not exist (NXDOMAIN)");
            out.findings = std::move(findings_);
            return out;
        }
        // Every name the parent or the zone (as the resolvers see it) names.
        std::vector<std::string> names = parent_ns_;
        for (const auto& text : resolver_ns_.records()) {
            names.push_back(util::lower(util::strip_trailing_dots(text)));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (names.empty()) {
            add("ns-count", Grade::Error,
                "could not be determined \u2014 " +
                    (resolver_ns_.is_error() ? "NS lookup failed: " + resolver_ns_.message()
                                             : parent_error_));
            out.findings = std::move(findings_);
            return out;
        }

        find_servers(names);
        probe_all(names, 0);
        // Names only the zone's own NS set gives are servers too: found and
        // probed in a second round (a delegation that matches needs none).
        std::vector<std::string> extra = minus(zone_ns(), names);
        if (!extra.empty()) {
            const std::size_t first = servers_.size();
            find_servers(extra);
            probe_all(extra, first);
            names.insert(names.end(), extra.begin(), extra.end());
            std::sort(names.begin(), names.end());
        }
        check_count(names);
        check_ns_match();
        check_glue();
        check_aliases(names);
        check_diversity();
        check_authoritative();
        check_serials();
        check_per_server(
            "tcp",
            [this](const Probed& p) {
                // A server that fails over UDP too has its fault named by
                // authoritative; here only TCP's own.
                return not_authoritative(soa_reply(p)).empty() ? not_authoritative(p.tcp)
                                                               : std::string();
            },
            "every server that answers over UDP answers over TCP too", "over TCP ");
        check_edns();
        check_open_resolver();
        check_transfer();
        check_timers();
        check_cname();
        check_ds();
        out.findings = std::move(findings_);
        return out;
    }

private:
    void add(const std::string& id, Grade grade, std::string message,
             const Server* server = nullptr) {
        findings_.push_back({id, grade, std::move(message), server ? server->name : "",
                             server ? server->address : ""});
    }

    double probe_limit() const { return PROBE_LIMIT * core_.config().time_scale; }

    // Runs every task at once on the caller's executor, under its cap; each
    // task writes its own slot.
    void all_at_once(const std::vector<std::function<void()>>& tasks) const {
        exec::ordered_parallel_map_on<int>(
            core_.session().executor.get(), tasks.size(),
            std::max<std::size_t>(2, core_.config().probe_concurrency), [&tasks](std::size_t i) {
                tasks[i]();
                return 0;
            });
    }

    // One question to one server, put as every probe of the zone is: no
    // recursion, EDNS, UDP.
    ProbeReply ask(const Server& server, const std::string& name, const std::string& type) const {
        const Session& session = core_.session();
        return probe(target(server), name, type, {false, true, false}, probe_limit(), session.stop,
                     session.gate.get());
    }

    dns::Server target(const Server& s) const {
        return {s.address, s.port != 0 ? s.port : core_.config().discovered_port};
    }

    // Every address of the given names: from the glue where the referral has
    // it, else looked up.
    std::vector<Server> servers_named(const std::vector<std::string>& names,
                                      const std::vector<RecordSet>& glue) const {
        // Each name's addresses: its glue, else its A and AAAA sets looked
        // up, every lookup at once.
        std::vector<std::vector<std::string>> addresses(names.size());
        std::vector<std::vector<std::string>> looked_up(2 * names.size()); // A, AAAA
        std::vector<std::function<void()>> lookups;
        for (std::size_t i = 0; i < names.size(); ++i) {
            addresses[i] = records_of(glue, "A", names[i]);
            const auto v6 = records_of(glue, "AAAA", names[i]);
            addresses[i].insert(addresses[i].end(), v6.begin(), v6.end());
            if (addresses[i].empty()) {
                lookups.emplace_back(
                    [&, i] { looked_up[2 * i] = core_.lookup_a(names[i]).records(); });
                lookups.emplace_back(
                    [&, i] { looked_up[2 * i + 1] = core_.lookup_aaaa(names[i]).records(); });
            }
        }
        all_at_once(lookups);
        std::vector<Server> out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (const std::size_t k : {2 * i, 2 * i + 1}) {
                addresses[i].insert(addresses[i].end(), looked_up[k].begin(), looked_up[k].end());
            }
            for (const auto& address : addresses[i]) {
                out.push_back({names[i], address});
            }
        }
        return out;
    }

    // The first reply of any of the servers to the domain's NS set, asked
    // one after another (a silent server costs its timeout), and which
    // server gave it.
    std::pair<ProbeReply, std::size_t> ask_any(const std::vector<Server>& servers,
                                               std::string& errors) const {
        const Session& session = core_.session();
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const Server& s = servers[i];
            ProbeReply reply = probe(target(s), domain_, "NS", {false, true, false}, probe_limit(),
                                     session.stop, session.gate.get());
            if (reply.status == ProbeReply::Status::Reply &&
                (reply.header.rcode == "NOERROR" || reply.header.rcode == "NXDOMAIN")) {
                return {std::move(reply), i};
            }
            errors +=
                (errors.empty() ? "" : "; ") + (reply.status == ProbeReply::Status::Reply
                                                    ? s.text() + " answered " + reply.header.rcode
                                                    : reply.error);
        }
        return {ProbeReply{}, servers.size()};
    }

    // Walks down from the root servers of the configuration, one referral at
    // a time, to the zone whose servers hand the domain on: its parent.
    void find_parent() {
        std::vector<Server> servers;
        for (const auto& text : core_.config().root_servers) {
            if (const auto server = parse_server(text, 53)) {
                servers.push_back({server->address, server->address, server->port});
            }
        }
        std::string zone; // "" is the root
        for (int step = 0; step < MAX_REFERRALS && !servers.empty(); ++step) {
            std::string errors;
            auto [reply, answered] = ask_any(servers, errors);
            if (reply.status != ProbeReply::Status::Reply) {
                parent_error_ =
                    "no server of the zone " + (zone.empty() ? "." : zone) + " answered: " + errors;
                return;
            }
            if (reply.header.rcode == "NXDOMAIN") {
                parent_nxdomain_ = true;
                return;
            }
            const auto owner = ns_owner(reply.authority);
            if (!reply.header.authoritative && owner && *owner != zone &&
                at_or_below(*owner, zone) && at_or_below(domain_, *owner)) {
                if (*owner == domain_) {
                    parent_zone_ = zone;
                    parent_servers_ = std::move(servers);
                    walk_reply_ = {answered, std::move(reply)};
                    return;
                }
                servers =
                    servers_named(records_of(reply.authority, "NS", *owner), reply.additional);
                zone = *owner;
                continue;
            }
            if (reply.header.authoritative && !records_of(reply.answer, "NS", domain_).empty()) {
                // These servers serve the domain's zone as well as their own:
                // their answer is the delegation as they see it.
                parent_zone_ = zone;
                parent_servers_ = std::move(servers);
                walk_reply_ = {answered, std::move(reply)};
                return;
            }
            parent_error_ = "the servers of " + (zone.empty() ? "." : zone) +
                            " give no delegation of " + domain_ + ": it is not a zone of its own";
            return;
        }
        if (parent_error_.empty()) {
            parent_error_ = "no address found for the servers of " + (zone.empty() ? "." : zone);
        }
    }

    // Every server of the parent zone, asked at once for the delegation and
    // the DS set (but the delegation the walk already has); when no parent
    // was found, the zone's NS set as the resolvers give it instead.
    void ask_parent() {
        const std::size_t count = parent_servers_.size();
        std::vector<ProbeReply> ns(count), ds(count);
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < count; ++i) {
            if (walk_reply_ && walk_reply_->first == i) {
                ns[i] = walk_reply_->second;
            } else {
                tasks.push_back([&, i] { ns[i] = ask(parent_servers_[i], domain_, "NS"); });
            }
            tasks.push_back([&, i] { ds[i] = ask(parent_servers_[i], domain_, "DS"); });
        }
        if (parent_servers_.empty()) {
            // No parent found: the resolvers' word on the NS set is all there is.
            tasks.push_back([this] { resolver_ns_ = core_.lookup_ns(domain_); });
        }
        all_at_once(tasks);

        std::set<std::string> names, digests;
        for (std::size_t i = 0; i < count; ++i) {
            const ProbeReply& r = ns[i];
            if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR") {
                auto delegated = records_of(r.authority, "NS", domain_);
                if (delegated.empty()) {
                    delegated = records_of(r.answer, "NS", domain_);
                }
                names.insert(delegated.begin(), delegated.end());
                for (const auto& name : delegated) {
                    for (const char* type : {"A", "AAAA"}) {
                        for (const auto& address : records_of(r.additional, type, name)) {
                            glue_[name].insert(address);
                        }
                    }
                }
            }
            if (ds[i].status == ProbeReply::Status::Reply && ds[i].header.rcode == "NOERROR") {
                for (const auto& text : records_of(ds[i].answer, "DS", domain_)) {
                    digests.insert(text);
                }
            } else {
                ds_failed_ = true;
            }
        }
        parent_ns_.assign(names.begin(), names.end());
        parent_ds_.assign(digests.begin(), digests.end());
        if (parent_ns_.empty() && parent_error_.empty()) {
            parent_error_ = "no server of " + (parent_zone_.empty() ? "." : parent_zone_) +
                            " gave the delegation of " + domain_;
        }
    }

    void check_count(const std::vector<std::string>& names) {
        if (names.empty()) {
            add("ns-count", Grade::Fail, "no name server: the NS set of " + domain_ + " is empty");
        } else if (names.size() == 1) {
            add("ns-count", Grade::Fail,
                "a single name server, " + names.front() +
                    ": when it fails the domain fails (RFC 1034 4.1: at least two)");
        } else {
            add("ns-count", Grade::Pass, plural(names.size(), "name server"));
        }
    }

    bool in_zone(const std::string& name) const { return at_or_below(name, domain_); }

    // The addresses of every name server: the glue for a name inside the zone
    // that has it; for every other name its addresses and its alias, all
    // looked up at once.
    void find_servers(const std::vector<std::string>& names) {
        std::vector<std::string> looked_up;
        for (const auto& name : names) {
            const auto glue = glue_.find(name);
            if (in_zone(name) && glue != glue_.end()) {
                for (const auto& address : glue->second) {
                    servers_.push_back({name, address});
                }
            } else {
                looked_up.push_back(name);
            }
        }
        std::vector<LookupResult> results(looked_up.size() * 3, LookupResult::list({}));
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < results.size(); ++i) {
            tasks.push_back([&, i] {
                const std::string& name = looked_up[i / 3];
                results[i] = i % 3 == 0   ? core_.lookup_cname(name)
                             : i % 3 == 1 ? core_.lookup_a(name)
                                          : core_.lookup_aaaa(name);
            });
        }
        all_at_once(tasks);
        for (std::size_t n = 0; n < looked_up.size(); ++n) {
            NameFacts facts{looked_up[n], std::move(results[n * 3]), {}};
            for (std::size_t k = 1; k < 3; ++k) {
                const LookupResult& result = results[n * 3 + k];
                if (result.failed_to_answer()) {
                    facts.failed.push_back(result.message());
                }
                for (const auto& address : result.records()) {
                    servers_.push_back({looked_up[n], address});
                }
            }
            looked_up_.push_back(std::move(facts));
        }
    }

    // An NS name that is an alias, or has no address, is a fault of its own.
    // A name inside the zone is judged by what the zone's servers say of it,
    // any other by the lookups.
    void check_aliases(const std::vector<std::string>& names) {
        bool aliases = false;
        const auto alias_fault = [&](const std::string& name, const std::string& target) {
            aliases = true;
            add("ns-alias", Grade::Fail,
                "the NS name " + name + " is an alias (CNAME to " + target +
                    "); NS records must name a host (RFC 2181 10.3)");
        };
        for (const auto& facts : looked_up_) {
            if (facts.alias.has_records()) {
                alias_fault(facts.name, util::strip_trailing_dots(facts.alias.records().front()));
            }
            for (const auto& message : facts.failed) {
                aliases = true;
                add("ns-alias", Grade::Error,
                    "could not be determined \u2014 the addresses of " + facts.name +
                        " could not be looked up: " + message);
            }
        }
        for (const auto& [name, targets] : zone_aliases_) {
            if (!targets.empty()) {
                alias_fault(name, targets.front());
            }
        }
        for (const auto& name : names) {
            const bool any = std::any_of(servers_.begin(), servers_.end(),
                                         [&name](const Server& s) { return s.name == name; });
            if (!any) {
                aliases = true;
                add("ns-alias", Grade::Fail, "the NS name " + name + " has no address");
            }
        }
        if (!aliases) {
            add("ns-alias", Grade::Pass, "every NS name is a host with an address");
        }
    }

    // The zone's own NS set: every name its servers' authoritative answers
    // give, sorted.
    std::vector<std::string> zone_ns() const {
        std::set<std::string> names;
        for (const auto& p : probed_) {
            if (p.ns.status == ProbeReply::Status::Reply && p.ns.header.authoritative &&
                p.ns.header.rcode == "NOERROR") {
                const auto found = records_of(p.ns.answer, "NS", domain_);
                names.insert(found.begin(), found.end());
            }
        }
        return {names.begin(), names.end()};
    }

    // A check that needs the parent's delegation, when there is none to read:
    // ERROR, and true.
    bool without_delegation(const char* id) {
        if (!parent_ns_.empty()) {
            return false;
        }
        add(id, Grade::Error,
            "could not be determined \u2014 the parent's delegation could not be read: " +
                parent_error_);
        return true;
    }

    std::string parent_name() const { return parent_zone_.empty() ? "the root" : parent_zone_; }

    // The parent's NS set against the zone's own, as its servers give it.
    void check_ns_match() {
        if (without_delegation("ns-match")) {
            return;
        }
        const std::vector<std::string> zone_ns = this->zone_ns();
        if (zone_ns.empty()) {
            add("ns-match", Grade::Error,
                "could not be determined \u2014 no server of " + domain_ +
                    " gave the zone's NS set");
            return;
        }
        const std::string parent = parent_name();
        const auto only_parent = minus(parent_ns_, zone_ns);
        const auto only_zone = minus(zone_ns, parent_ns_);
        if (!only_parent.empty()) {
            add("ns-match", Grade::Warn,
                joined(only_parent) + " in the delegation at " + parent +
                    " but not in the zone's own NS set (RFC 1034 4.2.2: the two should match)");
        }
        if (!only_zone.empty()) {
            add("ns-match", Grade::Warn,
                joined(only_zone) + " in the zone's own NS set but not in the delegation at " +
                    parent + ": resolvers starting at the parent never ask it (RFC 1034 4.2.2)");
        }
        if (only_parent.empty() && only_zone.empty()) {
            add("ns-match", Grade::Pass,
                "the delegation at " + parent + " and the zone give the same " +
                    plural(zone_ns.size(), "name server"));
        }
    }

    // In-bailiwick servers need glue at the parent, equal to the addresses
    // the zone itself gives.
    void check_glue() {
        if (without_delegation("glue")) {
            return;
        }
        bool all = true, any = false;
        for (const auto& name : parent_ns_) {
            if (!at_or_below(name, domain_)) {
                continue;
            }
            any = true;
            const auto glue = glue_.find(name);
            if (glue == glue_.end()) {
                all = false;
                add("glue", Grade::Fail,
                    "the delegation at " + parent_name() + " has no glue for " + name +
                        ", a name inside the zone: resolvers cannot find its address "
                        "(RFC 1034 4.2.1)");
                continue;
            }
            const auto zone = zone_addresses_.find(name);
            if (zone != zone_addresses_.end() && !zone->second.empty() &&
                zone->second != glue->second) {
                all = false;
                add("glue", Grade::Fail,
                    "the glue for " + name + " at the parent is " +
                        joined(std::vector<std::string>(glue->second.begin(), glue->second.end())) +
                        ", the zone gives " +
                        joined(std::vector<std::string>(zone->second.begin(), zone->second.end())));
            }
        }
        if (all) {
            add("glue", Grade::Pass,
                any ? "every name server inside the zone has glue at the parent, equal to the "
                      "zone's own addresses"
                    : "no name server is inside the zone: no glue is needed");
        }
    }

    void check_diversity() {
        std::set<std::string> v4, v6;
        std::size_t v4_count = 0;
        for (const auto& server : servers_) {
            if (server.address.find(':') == std::string::npos) {
                v4.insert(ipv4_prefix24(server.address));
                ++v4_count;
            } else {
                v6.insert(ipv6_network48(server.address));
            }
        }
        const std::size_t v6_count = servers_.size() - v4_count;
        if (v4_count > 1 && v4.size() == 1) {
            add("ns-diversity", Grade::Warn,
                "every IPv4 address is in " + *v4.begin() +
                    ".0/24: one network fault takes every server away (RFC 2182 3.1)");
        } else if (v6_count > 1 && v6.size() == 1) {
            add("ns-diversity", Grade::Warn,
                "every IPv6 address is in " + *v6.begin() +
                    ": one network fault takes every server away (RFC 2182 3.1)");
        } else {
            add("ns-diversity", Grade::Pass, "the servers are in more than one network");
        }
    }

    // Every probe of every server, and the zone's own answers about the names
    // inside it (each NS name's addresses and alias, the apex's alias and MX
    // set) asked of every server, all at once: a silent server costs one
    // timeout.
    // Servers from first on are the ones not probed yet.
    void probe_all(const std::vector<std::string>& names, std::size_t first) {
        const double limit = probe_limit();
        QueryGate* gate = core_.session().gate.get();
        const std::stop_token stop = core_.session().stop;
        const std::string& zone = domain_;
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
        const std::size_t servers = servers_.size() - first;
        std::vector<ProbeReply> replies(servers * PROBES);
        std::vector<std::vector<ProbeReply>> answers(questions.size(),
                                                     std::vector<ProbeReply>(servers));
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            tasks.push_back([&, i] {
                const dns::Server to = target(servers_[first + i / PROBES]);
                ProbeReply& out = replies[i];
                switch (i % PROBES) {
                case 0:
                    out = probe(to, zone, "SOA", {false, true, false}, limit, stop, gate);
                    break;
                case 1:
                    out = probe(to, zone, "SOA", {false, false, false}, limit, stop, gate);
                    break;
                case 2: // without EDNS: a fault of TCP's own, not of EDNS
                    out = probe(to, zone, "SOA", {false, false, true}, limit, stop, gate);
                    break;
                case 3:
                    out = probe(to, OUTSIDE_NAME, "SOA", {true, true, false}, limit, stop, gate);
                    break;
                case 4:
                    out = probe(to, zone, "NS", {false, true, false}, limit, stop, gate);
                    break;
                default:
                    out = probe(to, zone, "AXFR", {false, false, true}, limit, stop, gate);
                    break;
                }
            });
        }
        for (std::size_t q = 0; q < questions.size(); ++q) {
            for (std::size_t s = 0; s < servers; ++s) {
                tasks.push_back([&, q, s] {
                    answers[q][s] =
                        ask(servers_[first + s], questions[q].first, questions[q].second);
                });
            }
        }
        if (first == 0 && !parent_ds_.empty()) {
            // The chain of trust, walked beside the probes: ds-match reads it.
            tasks.push_back([this] { chain_ = core_.validate_dnssec_chain(domain_); });
        }
        all_at_once(tasks);
        for (std::size_t i = 0; i < servers; ++i) {
            auto* r = &replies[i * PROBES];
            probed_.push_back({std::move(r[0]), std::move(r[1]), std::move(r[2]), std::move(r[3]),
                               std::move(r[5]), std::move(r[4])});
        }
        // The zone's word on each question: the first authoritative answer.
        for (std::size_t q = 0; q < questions.size(); ++q) {
            const auto& [name, type] = questions[q];
            const ProbeReply* reply = nullptr;
            for (const auto& r : answers[q]) {
                if (r.status == ProbeReply::Status::Reply && r.header.authoritative &&
                    (r.header.rcode == "NOERROR" || r.header.rcode == "NXDOMAIN")) {
                    reply = &r;
                    break;
                }
            }
            if (!reply) {
                continue;
            }
            zone_answered_ = true;
            const auto records = records_of(reply->answer, type, name);
            if (type == "CNAME" && name == zone) {
                apex_alias_ = records;
            } else if (type == "MX") {
                mx_ = records;
            } else if (type == "CNAME") {
                zone_aliases_[name] = records;
            } else {
                zone_addresses_[name].insert(records.begin(), records.end());
            }
        }
    }

    // The SOA reply a server gave: with EDNS, or without where only that worked.
    const ProbeReply& soa_reply(const Probed& p) const {
        return not_authoritative(p.udp).empty() || !not_authoritative(p.plain).empty() ? p.udp
                                                                                       : p.plain;
    }

    void check_authoritative() {
        bool all = !servers_.empty();
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const std::string why = not_authoritative(soa_reply(probed_[i]));
            if (!why.empty()) {
                all = false;
                add("authoritative", Grade::Fail, servers_[i].text() + " " + why, &servers_[i]);
            }
        }
        if (all) {
            add("authoritative", Grade::Pass,
                "all " + plural(servers_.size(), "server") + " answer the SOA with the AA bit");
        }
    }

    void check_serials() {
        std::vector<std::pair<std::size_t, Soa>> soas;
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            if (const auto soa = soa_of(soa_reply(probed_[i]))) {
                soas.emplace_back(i, *soa);
            }
        }
        if (soas.empty()) {
            add("serials", Grade::Error, "could not be determined \u2014 no server gave the SOA");
            return;
        }
        unsigned long newest = soas.front().second.serial;
        for (const auto& [i, soa] : soas) {
            if (serial_ahead(soa.serial, newest)) {
                newest = soa.serial;
            }
        }
        bool agree = true;
        for (const auto& [i, soa] : soas) {
            if (soa.serial != newest) {
                agree = false;
                const std::uint32_t behind =
                    static_cast<std::uint32_t>(newest) - static_cast<std::uint32_t>(soa.serial);
                add("serials", Grade::Warn,
                    servers_[i].text() + " serves serial " + std::to_string(soa.serial) + ", " +
                        std::to_string(behind) + " behind " + std::to_string(newest),
                    &servers_[i]);
            }
        }
        if (agree) {
            add("serials", Grade::Pass, "every server serves serial " + std::to_string(newest));
        }
        timers_ = soas.front().second;
        for (const auto& [i, soa] : soas) {
            if (soa.serial == newest) {
                timers_ = soa;
                break;
            }
        }
    }

    template <typename Why>
    void check_per_server(const std::string& id, Why why, const std::string& all_well,
                          const std::string& prefix) {
        bool all = !servers_.empty();
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const std::string reason = why(probed_[i]);
            if (!reason.empty()) {
                all = false;
                add(id, Grade::Fail, servers_[i].text() + " " + prefix + reason, &servers_[i]);
            }
        }
        if (all) {
            add(id, Grade::Pass, all_well);
        }
    }

    void check_edns() {
        bool all = !servers_.empty();
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const Probed& p = probed_[i];
            const bool with = not_authoritative(p.udp).empty();
            const bool without = not_authoritative(p.plain).empty();
            if (!with && without) {
                all = false;
                add("edns", Grade::Warn,
                    servers_[i].text() + " answers only without EDNS: with it, it " +
                        not_authoritative(p.udp) + " (RFC 6891 7)",
                    &servers_[i]);
            } else if (with && !p.udp.header.edns) {
                all = false;
                add("edns", Grade::Warn,
                    servers_[i].text() + " answers an EDNS query without EDNS (RFC 6891 7)",
                    &servers_[i]);
            }
        }
        if (all) {
            add("edns", Grade::Pass, "every server that answers, answers with EDNS");
        }
    }

    void check_open_resolver() {
        check_per_server(
            "open-resolver",
            [](const Probed& p) -> std::string {
                const ProbeReply& r = p.outside;
                if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
                    r.header.recursion_available && has_type(r, "SOA")) {
                    return "answers recursive questions for names outside its zones: anyone "
                           "can use it, in amplification attacks too (RFC 5358)";
                }
                return {};
            },
            "no server answers recursive questions for names outside its zones", "");
    }

    void check_transfer() {
        bool any = false;
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            const ProbeReply& r = probed_[i].transfer;
            if (r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
                has_type(r, "SOA")) {
                any = true;
                add("axfr", Grade::Warn,
                    servers_[i].text() + " hands the whole zone to anyone who asks (AXFR)",
                    &servers_[i]);
            }
        }
        if (!any) {
            add("axfr", Grade::Pass, "no server hands the zone to anyone");
        }
    }

    void check_timers() {
        if (!timers_) {
            add("soa-timers", Grade::Error,
                "could not be determined \u2014 no server gave the SOA");
            return;
        }
        bool all = true;
        for (std::size_t i = 0; i < 4; ++i) {
            const TimerRange& range = SOA_TIMER_RANGES[i];
            const unsigned long value = timers_->timers[i];
            if (value < range.low || value > range.high) {
                all = false;
                add("soa-timers", Grade::Warn,
                    std::string(range.field) + " " + std::to_string(value) + " s is outside " +
                        std::to_string(range.low) + " to " + std::to_string(range.high) + " s (" +
                        range.source + ")");
            }
        }
        if (all) {
            add("soa-timers", Grade::Pass, "refresh, retry, expire and minimum are in range");
        }
    }

    // No alias at the apex; no MX target that is an alias. Targets inside the
    // zone are asked of the servers that answered for it, the others looked
    // up, all at once.
    void check_cname() {
        if (!zone_answered_) {
            add("cname", Grade::Error,
                "could not be determined \u2014 no server answered for the zone's own names");
            return;
        }
        bool all = true;
        if (!apex_alias_.empty()) {
            all = false;
            add("cname", Grade::Fail,
                "the apex " + domain_ + " is an alias (CNAME to " + apex_alias_.front() +
                    "): no other record may stand beside it (RFC 1034 3.6.2)");
        }
        std::vector<std::string> hosts;
        for (const auto& text : mx_) {
            const MxRecord record = parse_mx(text);
            if (record.two_fields && record.exchange && !record.exchange->empty()) {
                hosts.push_back(*record.exchange);
            }
        }
        std::vector<const Server*> answering;
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            if (not_authoritative(soa_reply(probed_[i])).empty()) {
                answering.push_back(&servers_[i]);
            }
        }
        std::vector<bool> alias(hosts.size(), false);
        std::vector<std::function<void()>> tasks;
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            tasks.push_back([&, h] {
                if (!in_zone(hosts[h])) {
                    alias[h] = core_.lookup_cname(hosts[h]).has_records();
                    return;
                }
                for (const Server* server : answering) {
                    const ProbeReply r = ask(*server, hosts[h], "CNAME");
                    if (r.status == ProbeReply::Status::Reply && r.header.authoritative) {
                        alias[h] = !records_of(r.answer, "CNAME", hosts[h]).empty();
                        return;
                    }
                }
            });
        }
        all_at_once(tasks);
        for (std::size_t h = 0; h < hosts.size(); ++h) {
            if (alias[h]) {
                all = false;
                add("cname", Grade::Warn,
                    "the MX target " + hosts[h] +
                        " is an alias; MX records must name a host (RFC 2181 10.3)");
            }
        }
        if (all) {
            add("cname", Grade::Pass, "no alias at the apex or behind an MX record");
        }
    }

    // Every DS at the parent matches a key the zone publishes: the chain of
    // trust's own comparison, asked only when the parent has a DS set.
    void check_ds() {
        if (without_delegation("ds-match")) {
            return;
        }
        if (parent_ds_.empty()) {
            if (ds_failed_) {
                add("ds-match", Grade::Error,
                    "could not be determined \u2014 a server of the parent did not give the DS "
                    "set");
            } else {
                add("ds-match", Grade::Info,
                    "no DS record at the parent: the zone is not signed, or not secured by its "
                    "parent");
            }
            return;
        }
        if (!chain_) {
            add("ds-match", Grade::Error,
                "could not be determined \u2014 the chain of trust was not walked");
            return;
        }
        const dnssec::ChainResult& chain = *chain_;
        const dnssec::ZoneLink* link = nullptr;
        for (const auto& zone : chain.zones) {
            if (zone.zone == domain_ + ".") {
                link = &zone;
            }
        }
        bool checked = false, all = true;
        for (const auto& ds : link ? link->ds : std::vector<dnssec::DsFacts>{}) {
            if (!ds.checked) {
                continue;
            }
            checked = true;
            if (!ds.matched) {
                all = false;
                add("ds-match", Grade::Fail,
                    "the DS with key tag " + std::to_string(ds.key_tag) + " (algorithm " +
                        std::to_string(ds.algorithm) + ") at the parent matches no DNSKEY " +
                        domain_ + " publishes" +
                        (chain.verdict == dnssec::Verdict::Bogus
                             ? ": validating resolvers reject the zone (RFC 4035 5.2)"
                             : ""));
            }
        }
        if (!checked) {
            add("ds-match", Grade::Error,
                "could not be determined \u2014 the chain of trust did not reach the zone's "
                "keys: " +
                    dnssec_verdict_detail(chain));
        } else if (all) {
            add("ds-match", Grade::Pass,
                "every DS at the parent matches a DNSKEY the zone publishes");
        }
    }

    struct NameFacts {
        std::string name;
        LookupResult alias;                // its CNAME lookup
        std::vector<std::string> failed{}; // address lookups that got no answer
    };

    const DNSCore& core_;
    std::string domain_;
    std::string parent_zone_; // "" is the root
    std::vector<Server> parent_servers_;
    std::string parent_error_; // why the delegation could not be read
    bool parent_nxdomain_ = false;
    // The parent server's reply that ended the walk, and which server gave it.
    std::optional<std::pair<std::size_t, ProbeReply>> walk_reply_;
    bool ds_failed_ = false;
    std::vector<std::string> parent_ns_;                // sorted
    std::map<std::string, std::set<std::string>> glue_; // per in-delegation name
    std::vector<std::string> parent_ds_;
    LookupResult resolver_ns_ = LookupResult::list({}); // the NS set the resolvers give
    std::vector<NameFacts> looked_up_;                  // names outside the zone or unglued
    // What the zone's own servers say: the addresses and alias of each NS
    // name inside the zone, the apex's alias, the apex's MX set.
    std::map<std::string, std::set<std::string>> zone_addresses_;
    std::map<std::string, std::vector<std::string>> zone_aliases_;
    std::vector<std::string> apex_alias_;
    std::vector<std::string> mx_;
    bool zone_answered_ = false;
    std::optional<dnssec::ChainResult> chain_; // walked when the parent has a DS set
    std::vector<Server> servers_;
    std::vector<Probed> probed_;
    std::optional<Soa> timers_;
    std::vector<Finding> findings_;
};

} // namespace

bool serial_ahead(unsigned long a, unsigned long b) {
    const std::uint32_t x = static_cast<std::uint32_t>(a);
    const std::uint32_t y = static_cast<std::uint32_t>(b);
    constexpr std::uint32_t HALF = 0x80000000u;
    return x != y && ((x < y && y - x > HALF) || (x > y && x - y < HALF));
}

std::string ipv6_network48(const std::string& address) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return address;
    }
    const auto group = [&bytes](int i) { return unsigned{bytes[2 * i]} << 8 | bytes[2 * i + 1]; };
    char out[32];
    std::snprintf(out, sizeof out, "%x:%x:%x::/48", group(0), group(1), group(2));
    return out;
}

ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain) {
    return Check(core, util::lower(util::strip_trailing_dots(domain))).run();
}

std::vector<std::string> zone_health_report(const ZoneHealth& health) {
    std::vector<std::string> lines = {"=== Zone Health for " + health.domain + " ==="};
    for (const auto& finding : health.findings) {
        lines.push_back(finding.id + ": " + std::string(checks::grade_word(finding.grade)) +
                        " \u2014 " + finding.message);
    }
    return lines;
}

} // namespace quorvane::dns::health

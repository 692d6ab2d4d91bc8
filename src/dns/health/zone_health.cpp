#include "dns/health/zone_health.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "dns/client/client.h"
#include "dns/dns_core.h"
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
    std::string text() const { return name + " (" + address + ")"; }
};

struct Soa {
    unsigned long serial = 0;
    unsigned long timers[4] = {}; // refresh, retry, expire, minimum
};

// What every probe of one server found.
struct Probed {
    ProbeReply udp;      // SOA, no recursion, EDNS
    ProbeReply plain;    // SOA, no recursion, no EDNS
    ProbeReply tcp;      // SOA over TCP
    ProbeReply outside;  // the root's SOA, recursion desired
    ProbeReply transfer; // AXFR over TCP, first message
};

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

// The first three groups of an IPv6 address (its /48), after expanding "::".
std::string ipv6_prefix48(const std::string& address) {
    std::vector<std::string> groups;
    std::string current;
    for (char c : address) {
        if (c == ':') {
            groups.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    groups.push_back(current);
    std::string out;
    for (std::size_t i = 0; i < 3; ++i) {
        out += (i < groups.size() && !groups[i].empty() ? util::lower(groups[i]) : "0") + ":";
    }
    return out;
}

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

class Check {
public:
    Check(const DNSCore& core, std::string domain) : core_(core), domain_(std::move(domain)) {}

    ZoneHealth run() {
        ZoneHealth out;
        out.domain = domain_;
        const LookupResult ns = core_.lookup_ns(domain_);
        if (ns.is_error()) {
            if (ns.cause() == LookupResult::Cause::NxDomain) {
                add("ns-count", Grade::Fail, domain_ + " does not exist (NXDOMAIN)");
            } else {
                add("ns-count", Grade::Error,
                    "could not be determined \u2014 NS lookup failed: " + ns.message());
            }
            out.findings = std::move(findings_);
            return out;
        }
        std::vector<std::string> names;
        for (const auto& text : ns.records()) {
            names.push_back(util::lower(util::strip_trailing_dots(text)));
        }
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());

        check_count(names);
        find_servers(names);
        check_diversity();
        probe_all();
        check_authoritative();
        check_serials();
        check_per_server(
            "tcp", [](const Probed& p) { return not_authoritative(p.tcp); },
            "every server answers over TCP", "over TCP ");
        check_edns();
        check_open_resolver();
        check_transfer();
        check_timers();
        check_cname();
        out.findings = std::move(findings_);
        return out;
    }

private:
    void add(const std::string& id, Grade grade, std::string message,
             const Server* server = nullptr) {
        findings_.push_back({id, grade, std::move(message), server ? server->name : "",
                             server ? server->address : ""});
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

    // The addresses of every name server; an NS name that is an alias is a
    // fault of its own.
    void find_servers(const std::vector<std::string>& names) {
        bool aliases = false;
        for (const auto& name : names) {
            const LookupResult alias = core_.lookup_cname(name);
            if (alias.has_records()) {
                aliases = true;
                add("ns-alias", Grade::Fail,
                    "the NS name " + name + " is an alias (CNAME to " +
                        util::strip_trailing_dots(alias.records().front()) +
                        "); NS records must name a host (RFC 2181 10.3)");
            }
            bool any = false;
            for (const auto& result : {core_.lookup_a(name), core_.lookup_aaaa(name)}) {
                if (result.failed_to_answer()) {
                    add("ns-alias", Grade::Error,
                        "could not be determined \u2014 the addresses of " + name +
                            " could not be looked up: " + result.message());
                    aliases = true;
                }
                for (const auto& address : result.records()) {
                    servers_.push_back({name, address});
                    any = true;
                }
            }
            if (!any) {
                aliases = true;
                add("ns-alias", Grade::Fail, "the NS name " + name + " has no address");
            }
        }
        if (!aliases) {
            add("ns-alias", Grade::Pass, "every NS name is a host with an address");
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
                v6.insert(ipv6_prefix48(server.address));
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
                    ":/48: one network fault takes every server away (RFC 2182 3.1)");
        } else {
            add("ns-diversity", Grade::Pass, "the servers are in more than one network");
        }
    }

    void probe_all() {
        const auto& options = core_.options();
        const double limit = PROBE_LIMIT * options.time_scale;
        const std::uint16_t port = options.discovered_port;
        QueryGate* gate = options.gate.get();
        const std::stop_token stop = options.stop;
        const std::string zone = domain_;
        // Five probes a server, every one at once: a silent server costs one
        // timeout.
        const std::size_t count = servers_.size() * 5;
        auto replies = exec::ordered_parallel_map_on<ProbeReply>(
            options.executor.get(), count, std::max<std::size_t>(2, options.probe_concurrency),
            [&](std::size_t i) {
                const Server& s = servers_[i / 5];
                const dns::Server target{s.address, port};
                switch (i % 5) {
                case 0:
                    return probe(target, zone, "SOA", {false, true, false}, limit, stop, gate);
                case 1:
                    return probe(target, zone, "SOA", {false, false, false}, limit, stop, gate);
                case 2:
                    return probe(target, zone, "SOA", {false, true, true}, limit, stop, gate);
                case 3:
                    return probe(target, OUTSIDE_NAME, "SOA", {true, true, false}, limit, stop,
                                 gate);
                default:
                    break;
                }
                return probe(target, zone, "AXFR", {false, false, true}, limit, stop, gate);
            });
        for (std::size_t i = 0; i < servers_.size(); ++i) {
            probed_.push_back({std::move(replies[i * 5]), std::move(replies[i * 5 + 1]),
                               std::move(replies[i * 5 + 2]), std::move(replies[i * 5 + 3]),
                               std::move(replies[i * 5 + 4])});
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

    void check_cname() {
        bool all = true;
        const LookupResult apex = core_.lookup_cname(domain_);
        if (apex.has_records()) {
            all = false;
            add("cname", Grade::Fail,
                "the apex " + domain_ + " is an alias (CNAME to " +
                    util::strip_trailing_dots(apex.records().front()) +
                    "): no other record may stand beside it (RFC 1034 3.6.2)");
        }
        const LookupResult mx = core_.lookup_mx(domain_);
        for (const auto& text : mx.records()) {
            const auto fields = util::split_whitespace(text);
            if (fields.size() != 2 || fields[1] == ".") {
                continue;
            }
            const std::string host = util::strip_trailing_dots(fields[1]);
            if (core_.lookup_cname(host).has_records()) {
                all = false;
                add("cname", Grade::Warn,
                    "the MX target " + host +
                        " is an alias; MX records must name a host "
                        "(RFC 2181 10.3)");
            }
        }
        if (all) {
            add("cname", Grade::Pass, "no alias at the apex or behind an MX record");
        }
    }

    const DNSCore& core_;
    std::string domain_;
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

ZoneHealth check_zone_health(const DNSCore& core, const std::string& domain) {
    return Check(core, util::strip_trailing_dots(domain)).run();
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

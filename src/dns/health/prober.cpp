#include "dns/health/prober.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "dns/client/profile.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "exec/parallel.h"

namespace quorvane::dns::health {

namespace {

// Time limit of one probe of one server, in seconds (scaled like lookups).
constexpr double PROBE_LIMIT = 3.0;

// A round of more questions than this to a server not heard from yet is led
// by its first question alone (see probe_all); a smaller one is not worth a
// round trip more.
constexpr std::size_t LEAD_ABOVE = 2;

} // namespace

ProbeReply Prober::probe(const Server& server, const std::string& name, const std::string& type,
                         const ProbeOptions& options) const {
    return std::move(probe_all(server, {{name, type, options}}).front());
}

std::vector<ProbeReply> Prober::probe_all(const Server& server,
                                          const std::vector<dns::Probe>& probes) const {
    const dns::Server to{server.address,
                         server.port != 0 ? server.port : core_.config().discovered_port};
    if (const auto& told = core_.session().progress; told && !probes.empty()) {
        (*told)({server.name, server.address, probes.front().name + " " + probes.front().type});
    }
    const auto& first = probes.empty() ? dns::ProbeOptions{} : probes.front().options;
    const bool ordinary = !first.tcp && first.edns_version == 0 && first.edns_flags == 0 &&
                          first.edns_option == 0 && !first.chaos;
    bool unheard = false;
    {
        const std::lock_guard lock(heard_mutex_);
        unheard = heard_.count({to.address, to.port}) == 0;
    }
    if (probes.size() <= LEAD_ABOVE || !unheard || !ordinary) {
        return round(to, probes);
    }
    // A server not heard from yet is asked the round's first question alone:
    // one that answers it gets the rest a round trip later, one that is dead
    // gets nothing more (the job's silent record), so it costs one question
    // and one limit rather than a whole round of each.
    std::vector<ProbeReply> replies = round(to, {probes.front()});
    const std::vector<dns::Probe> rest(probes.begin() + 1, probes.end());
    std::vector<ProbeReply> more = round(to, rest);
    replies.insert(replies.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
    return replies;
}

std::vector<ProbeReply> Prober::round(const dns::Server& to,
                                      const std::vector<dns::Probe>& probes) const {
    const double limit = PROBE_LIMIT * core_.config().time_scale;
    std::vector<ProbeReply> replies = core_.session().probe_all(to, probes, limit);
    if (std::any_of(replies.begin(), replies.end(),
                    [](const ProbeReply& r) { return r.status == ProbeReply::Status::Reply; })) {
        const std::lock_guard lock(heard_mutex_);
        heard_.insert({to.address, to.port});
    }
    std::vector<dns::Probe> again;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (replies[i].status == ProbeReply::Status::Reply && replies[i].truncated &&
            !probes[i].options.tcp) {
            again.push_back(probes[i]);
            again.back().options.tcp = true;
            where.push_back(i);
        }
    }
    if (again.empty()) {
        return replies;
    }
    std::vector<ProbeReply> full = core_.session().probe_all(to, again, limit);
    for (std::size_t k = 0; k < where.size(); ++k) {
        full[k].truncated_udp = std::make_shared<const ProbeReply>(std::move(replies[where[k]]));
        replies[where[k]] = std::move(full[k]);
    }
    return replies;
}

LookupResult Prober::lookup(const std::string& name, const std::string& type) const {
    return type == "A"       ? core_.lookup_a(name)
           : type == "AAAA"  ? core_.lookup_aaaa(name)
           : type == "CNAME" ? core_.lookup_cname(name)
                             : core_.lookup_ns(name);
}

LookupResult Prober::reverse(const std::string& address) const {
    return core_.lookup_reverse(address);
}

dnssec::ChainResult Prober::chain(const std::string& domain) const {
    return validate_dnssec(core_, domain);
}

std::vector<Server> Prober::root_servers() const {
    std::vector<Server> servers;
    for (const auto& text : core_.config().root_servers) {
        if (const auto server = parse_server(text, 53)) {
            servers.push_back({server->address, server->address, server->port});
        }
    }
    return servers;
}

void Prober::all_at_once(const std::vector<std::function<void()>>& tasks) const {
    exec::ordered_parallel_map_on<int>(core_.session().executor.get(), tasks.size(),
                                       std::max<std::size_t>(2, core_.config().probe_concurrency),
                                       [&tasks](std::size_t i) {
                                           tasks[i]();
                                           return 0;
                                       });
}

} // namespace quorvane::dns::health

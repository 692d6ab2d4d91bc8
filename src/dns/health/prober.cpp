#include "dns/health/prober.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "dns/client/profile.h"
#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "exec/parallel.h"

namespace quorvane::dns::health {

namespace {

// Time limit of one probe of one server, in seconds (scaled like lookups).
constexpr double PROBE_LIMIT = 3.0;

} // namespace

ProbeReply Prober::probe(const Server& server, const std::string& name, const std::string& type,
                         const ProbeOptions& options) const {
    return std::move(probe_all(server, {{name, type, options}}).front());
}

std::vector<ProbeReply> Prober::probe_all(const Server& server,
                                          const std::vector<dns::Probe>& probes) const {
    const dns::Server to{server.address,
                         server.port != 0 ? server.port : core_.config().discovered_port};
    const double limit = PROBE_LIMIT * core_.config().time_scale;
    std::vector<ProbeReply> replies = core_.session().probe_all(to, probes, limit);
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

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
    const dns::Server to{server.address,
                         server.port != 0 ? server.port : core_.config().discovered_port};
    if (const auto& told = core_.session().progress) {
        (*told)({server.name, server.address, name + " " + type});
    }
    ProbeReply reply = probe_once(to, name, type, options);
    if (reply.status != ProbeReply::Status::Reply || !reply.truncated || options.tcp) {
        return reply;
    }
    ProbeOptions over_tcp = options;
    over_tcp.tcp = true;
    ProbeReply full = probe_once(to, name, type, over_tcp);
    full.truncated_udp = std::make_shared<const ProbeReply>(std::move(reply));
    return full;
}

ProbeReply Prober::probe_once(const dns::Server& to, const std::string& name,
                              const std::string& type, const ProbeOptions& options) const {
    {
        const std::lock_guard lock(silent_mutex_);
        if (silent_.count({to.address, to.port, options.tcp}) != 0) {
            ProbeReply skipped;
            skipped.status = ProbeReply::Status::Timeout;
            skipped.error = to.text() + " not asked: no answer to an earlier question";
            return skipped;
        }
    }
    ProbeReply reply =
        core_.session().probe(to, name, type, options, PROBE_LIMIT * core_.config().time_scale);
    if (reply.status == ProbeReply::Status::Timeout) {
        // Silent over UDP, the server is taken for dead: nothing more to it.
        // Silent over TCP alone, it is a server without TCP: still asked
        // over UDP.
        const std::lock_guard lock(silent_mutex_);
        silent_.insert({to.address, to.port, true});
        if (!options.tcp) {
            silent_.insert({to.address, to.port, false});
        }
    }
    return reply;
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

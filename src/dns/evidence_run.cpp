#include "dns/evidence_run.h"

#include "dns/client/profile.h"

namespace quorvane::dns {

evidence::Run evidence_run(const ResolverConfig& config, const std::string& program,
                           const std::string& kind, const std::string& domain,
                           const std::vector<std::string>& selectors, std::int64_t time) {
    std::vector<std::string> system_servers = config.system_servers;
    if (system_servers.empty()) {
        try {
            for (const auto& server :
                 ResolverProfile::from_system(config.resolv_conf, 0, 0, config.system_port)
                     .servers) {
                system_servers.push_back(server.text());
            }
        } catch (const ResolverConfigError&) {
            // None kept: a replay reads the file again, and fails as this run did.
        }
    }
    return {.program = program,
            .kind = kind,
            .domain = domain,
            .selectors = selectors,
            .time = time,
            .primary = config.primary,
            .fallback = config.fallback,
            .root_servers = config.root_servers,
            .resolv_conf = config.resolv_conf,
            .system_servers = std::move(system_servers),
            .discovered_port = config.discovered_port,
            .system_port = config.system_port,
            .https_port = config.https_port,
            .ca_file = config.ca_file,
            .trust_anchor = config.trust_anchor};
}

void replay_config(ResolverConfig& config, const evidence::Run& run) {
    config.primary = run.primary;
    config.fallback = run.fallback;
    config.root_servers = run.root_servers;
    config.resolv_conf = run.resolv_conf;
    config.system_servers = run.system_servers;
    config.discovered_port = run.discovered_port;
    config.system_port = run.system_port;
    config.https_port = run.https_port;
    config.ca_file = run.ca_file;
    config.trust_anchor = run.trust_anchor;
    config.dnssec_clock = fixed_clock(run.time);
}

std::function<std::time_t()> fixed_clock(std::int64_t time) {
    return [time] { return static_cast<std::time_t>(time); };
}

} // namespace quorvane::dns

#pragma once
// A small DNS world on loopback for engine tests: two primary resolvers, one
// fallback resolver, one root server and two authoritative servers that share
// the "discovered" port on their own addresses. Time limits run at a tenth of
// their real length.

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>

#include "dns/dns_core.h"
#include "support/fixtures.h"
#include "support/printers.h"
#include "support/scripted_server.h"

namespace quorvane::dns {

// Readable failure output for lookup results.
inline void PrintTo(const LookupResult& result, std::ostream* os) {
    switch (result.kind()) {
    case LookupResult::Kind::Records: {
        *os << "list[";
        for (const auto& r : result.records()) {
            *os << " '" << r << "'";
        }
        *os << " ]";
        return;
    }
    case LookupResult::Kind::Error:
        *os << "ERROR: " << result.message();
        return;
    case LookupResult::Kind::LowerError:
        *os << "error: " << result.message();
        return;
    }
}

} // namespace quorvane::dns

namespace quorvane::testing {

// The lab profile (data/profile/lab.json): the default with loopback and
// documentation name server addresses allowed, as every server of a
// loopback world has one.
inline const findings::Profile& lab_profile() {
    static const findings::Profile profile = [] {
        auto loaded = findings::Profile::load(QUORVANE_LAB_PROFILE);
        if (const auto* error = std::get_if<findings::ProfileError>(&loaded)) {
            throw std::runtime_error(std::string(QUORVANE_LAB_PROFILE) + ": " + error->text());
        }
        return std::get<findings::Profile>(std::move(loaded));
    }();
    return profile;
}

struct DnsTestWorld {
    // Time limits as a fraction of the real ones. A test that expects answers
    // keeps GENEROUS limits, so a loaded machine (or a sanitizer) never turns a
    // late answer into a timeout; a test about a timeout sets SHORT, so it
    // needn't wait long for one.
    static constexpr double GENEROUS = 0.5;
    static constexpr double SHORT = 0.2;

    ScriptedDnsServer primary1{"127.0.0.11"};
    ScriptedDnsServer primary2{"127.0.0.12"};
    ScriptedDnsServer fallback{"127.0.0.13"};
    ScriptedDnsServer root{"127.0.0.14"};
    ScriptedDnsServer auth1{"127.0.0.15"};
    ScriptedDnsServer auth2{"127.0.0.16", auth1.port()};
    // The server the world's resolver configuration names.
    ScriptedDnsServer system{"127.0.0.17"};
    double time_scale = GENEROUS;

    DnsTestWorld() : resolv_conf_(TempFile::with("nameserver " + system.address() + "\n")) {}

    // A resolv.conf naming only the system server (on the port options() sets).
    const std::string& resolv_conf() const { return resolv_conf_.path(); }

    // Options pointing every server list into the world, grading by the lab
    // profile; resolv_conf, when given, replaces the world's own.
    dns::ResolverConfig options(const std::string& resolv_conf = {}) const {
        dns::ResolverConfig o;
        o.primary = {primary1.endpoint(), primary2.endpoint()};
        o.fallback = {fallback.endpoint()};
        o.root_servers = {root.endpoint()};
        o.resolv_conf = resolv_conf.empty() ? resolv_conf_.path() : resolv_conf;
        o.system_port = system.port();
        o.discovered_port = auth1.port();
        o.time_scale = time_scale;
        o.profile = lab_profile();
        return o;
    }
    // The program's runtime: its executor runs what a core's lookups fan out.
    dns::Runtime runtime{64};
    // A session on the runtime's executor with neither the run's delegation
    // cache nor a question memory: every lookup reaches the world's servers.
    dns::Session session() const {
        dns::Session s = runtime.session();
        s.delegations.reset();
        s.memory.reset();
        return s;
    }
    dns::DNSCore core() const { return dns::DNSCore(options(), session()); }

    // The command line's server options pointing every server list into the
    // world, as options() does.
    std::vector<std::string> cli_options() const {
        return {"--primary",
                primary1.endpoint() + "," + primary2.endpoint(),
                "--fallback",
                fallback.endpoint(),
                "--root",
                root.endpoint(),
                "--resolv-conf",
                resolv_conf(),
                "--system-port",
                std::to_string(system.port()),
                "--discovered-port",
                std::to_string(auth1.port())};
    }

    // Makes the root server answer an NS query for zone with an NS set in the
    // answer section, and the primary resolvers give the hosts loopback
    // addresses of the authoritative servers.
    void delegate(const std::string& zone) {
        root.on(zone, "NS",
                {.answer = {zone + ". 300 IN NS ns1." + zone + ".",
                            zone + ". 300 IN NS ns2." + zone + "."}});
        primary1.on("ns1." + zone, "A", {.answer = {"ns1." + zone + ". 300 IN A 127.0.0.15"}});
        primary1.on("ns2." + zone, "A", {.answer = {"ns2." + zone + ". 300 IN A 127.0.0.16"}});
    }

private:
    TempFile resolv_conf_;
};

} // namespace quorvane::testing

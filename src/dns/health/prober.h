#pragma once
// The one place zone health sends its questions from: every probe of a
// server (a zone transfer too), and every lookup, runs through a Prober, and
// through it the job's session (dns/session.h): its executor, gate, stop
// token and question memory, so a probe another check of the job already
// sent is not sent again.

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dns/client/client.h"
#include "dns/health/evidence.h"
#include "dns/lookup_result.h"

namespace quorvane::dns::health {

class Prober {
public:
    explicit Prober(const DNSCore& core) : core_(core) {}

    // One question to one server, put as options say, within the probe
    // limit. A UDP reply with TC set is asked again over TCP, and that reply
    // given, the UDP one kept in its truncated_udp (RFC 7766: a server may
    // truncate every UDP answer). A server that gave no answer in time is
    // asked nothing more by this prober (silent over TCP alone, nothing more
    // over TCP): the reply is a Timeout that says it was not asked, so a
    // dead server costs one probe limit over the whole report. The session's
    // progress is told of each probe before it is sent.
    ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                     const ProbeOptions& options) const;
    // As every question about the zone is put: no recursion, EDNS, UDP.
    ProbeReply ask(const Server& server, const std::string& name, const std::string& type) const {
        return probe(server, name, type, {false, true, false});
    }

    // Lookups through the resolvers of the configuration.
    LookupResult lookup(const std::string& name, const std::string& type) const;
    dnssec::ChainResult chain(const std::string& domain) const;

    // The root servers of the configuration.
    std::vector<Server> root_servers() const;

    // Runs every task at once on the caller's executor, under its cap; each
    // task writes its own slot.
    void all_at_once(const std::vector<std::function<void()>>& tasks) const;

private:
    ProbeReply probe_once(const dns::Server& to, const std::string& name, const std::string& type,
                          const ProbeOptions& options) const;

    const DNSCore& core_;
    // Every server (address, port, over TCP) not to ask again: silent over
    // that transport, or over UDP.
    mutable std::mutex silent_mutex_;
    mutable std::set<std::tuple<std::string, std::uint16_t, bool>> silent_;
};

} // namespace quorvane::dns::health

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
#include <utility>
#include <vector>

#include "dns/client/client.h"
#include "dns/health/evidence.h"
#include "dns/lookup_result.h"

namespace quorvane::dns::health {

class Prober {
public:
    explicit Prober(const DNSCore& core) : core_(core) {}

    // One question to one server, put as options say, within the probe
    // limit: probe_all of that one.
    ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                     const ProbeOptions& options) const;
    // Every question of a round to one server, all at once, within the probe
    // limit: the round costs one round trip however many questions it holds
    // (dns::probe_all). The session's progress is told of the round before
    // it is sent. A UDP reply with TC set is asked again over TCP, and
    // that reply given, the UDP one kept in its truncated_udp (RFC 7766: a
    // server may truncate every UDP answer). A server that gave no answer in
    // time is asked nothing more in the job (the session's SilentServers):
    // its reply is a Timeout that says it was not asked, so a dead server
    // costs one probe limit over the whole report. A server that has not
    // answered this prober yet is first asked the round's first question
    // alone (when it is an ordinary one), and the rest once that is
    // answered: a dead server gets one question, not a round. Replies in the
    // order of probes.
    std::vector<ProbeReply> probe_all(const Server& server,
                                      const std::vector<dns::Probe>& probes) const;
    // As every question about the zone is put: no recursion, EDNS, UDP.
    ProbeReply ask(const Server& server, const std::string& name, const std::string& type) const {
        return probe(server, name, type, {false, true, false});
    }

    // Lookups through the resolvers of the configuration.
    LookupResult lookup(const std::string& name, const std::string& type) const;
    // The PTR names of an address (its in-addr.arpa or ip6.arpa name).
    LookupResult reverse(const std::string& address) const;
    dnssec::ChainResult chain(const std::string& domain) const;

    // The root servers of the configuration.
    std::vector<Server> root_servers() const;

    // Runs every task at once on the caller's executor, under its cap; each
    // task writes its own slot.
    void all_at_once(const std::vector<std::function<void()>>& tasks) const;

private:
    // One batch of probes to one server, TC answers asked again over TCP.
    std::vector<ProbeReply> round(const dns::Server& to,
                                  const std::vector<dns::Probe>& probes) const;

    const DNSCore& core_;
    // The servers (address, port) that have answered a question of this
    // prober's: they are sent a whole round at once.
    mutable std::mutex heard_mutex_;
    mutable std::set<std::pair<std::string, std::uint16_t>> heard_;
};

} // namespace quorvane::dns::health

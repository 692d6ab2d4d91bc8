#pragma once
// QueryMemory: what one job (one scan with its reports, or one report) asked
// and what came back, so that no question goes out twice within it. It
// keeps three kinds of question:
//  - a resolution: the profile (its servers in order and its time limits),
//    the name as given and the type; the outcome is kept;
//  - an exchange: one server (address and port), the name and the type,
//    asked with the DO bit over UDP (TCP on truncation) as the DNSSEC walk
//    and the DNSSEC report ask; the whole reply is kept, so a second walk of
//    the same job reads the same signatures and proofs;
//  - a probe: one server, the name, the type and how it is put (recursion
//    desired, EDNS, UDP or TCP alone), as zone health asks, a zone transfer
//    included; the reply is kept.
// An exchange's or a probe's time limit is not part of the question: the
// same question to the same server over the same transport is one question,
// whichever limit its first asker gave it.
// The first lookup to ask a question sends it; a lookup that asks it while
// it is in flight waits for that one answer instead of sending its own;
// every later one takes the remembered answer. A lookup waiting for another's
// answer in a task of an executor holds none of its slots meanwhile
// (exec::SlotRelease): the asker may need one back to send. What each lookup makes of an
// answer (moving on to the next resolvers, or failing with it) is its own:
// the memory changes what is sent, never what a lookup does.
//
// An answer ended by its own lookup's stop request is not remembered:
// whoever waits for it, and is not stopped itself, asks again. A waiting
// lookup whose stop is requested ends at once as stopped.
//
// Thread safety: any number of threads may call it at once. Nothing is ever
// forgotten while the memory lives: make one per job, so that the next one
// sees the DNS as it is then.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "dns/client/client.h"
#include "dns/client/message.h"
#include "dns/client/profile.h"

namespace quorvane::dns {

class QueryMemory {
public:
    // resolve (dns/client/client.h) of the question, sent at most once.
    Outcome resolve(const ResolverProfile& profile, const std::string& name,
                    const std::string& type, const std::stop_token& stop = {});

    // raw_exchange (dns/client/client.h) of the question, sent at most once.
    RawReply exchange(const Server& server, const std::string& name, const std::string& type,
                      double timeout, const std::stop_token& stop = {}, QueryGate* gate = nullptr);

    // probe (dns/client/client.h) of the question, sent at most once.
    ProbeReply probe(const Server& server, const std::string& name, const std::string& type,
                     const ProbeOptions& options, double timeout, const std::stop_token& stop = {},
                     QueryGate* gate = nullptr);

    // probe_all (dns/client/client.h) of the probes: the ones nobody asked
    // yet go out together, each at most once; the others read the answer
    // remembered or awaited.
    std::vector<ProbeReply> probe_all(const Server& server, const std::vector<Probe>& probes,
                                      double timeout, const std::stop_token& stop = {},
                                      QueryGate* gate = nullptr);

    // The answer remembered for the question, when it has one (not one in
    // flight): a question answered before its server fell silent reads
    // that answer again.
    std::optional<ProbeReply> remembered(const Server& server, const Probe& probe);
    std::optional<RawReply> remembered(const Server& server, const std::string& name,
                                       const std::string& type);

private:
    struct Entry {
        bool done = false;
        // The asking lookup gave its executor slots back to wait (at its
        // server's gate, say): it will need one to come back.
        bool asker_released = false;
        Outcome outcome;
        RawReply reply;
        ProbeReply probe;
    };

    // Runs ask for key once; the entry holds what it gave.
    template <typename Ask, typename Stopped>
    std::shared_ptr<const Entry> once(const std::string& key, const std::stop_token& stop,
                                      Ask&& ask, Stopped&& stopped);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, std::shared_ptr<Entry>> entries_; // by question
};

} // namespace quorvane::dns

#pragma once
// QueryMemory: what one scan (or one report) asked and what came back, so
// that no question goes out twice within it. A question is one resolution:
// the profile (its servers in order and its time limits), the name as given
// and the type. The first lookup to ask a question sends it; a lookup that
// asks it while it is in flight waits for that one resolution instead of
// sending its own; every later one takes the remembered outcome. What each
// lookup makes of an outcome (moving on to the next resolvers, or failing with
// it) is its own: the memory changes what is sent, never what a lookup does.
//
// A resolution ended by its own lookup's stop request is not remembered:
// whoever waits for it, and is not stopped itself, asks again. A waiting
// lookup whose stop is requested ends at once as Stopped.
//
// Thread safety: any number of threads may call resolve at once. Nothing is
// ever forgotten while the memory lives: make one per scan or report, so that
// the next one sees the DNS as it is then.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "dns/client/message.h"
#include "dns/client/profile.h"

namespace quorvane::dns {

class QueryMemory {
public:
    // resolve (dns/client/client.h) of the question, sent at most once.
    Outcome resolve(const ResolverProfile& profile, const std::string& name,
                    const std::string& type, const std::stop_token& stop = {});

private:
    struct Entry {
        bool done = false;
        Outcome outcome;
    };

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<std::string, std::shared_ptr<Entry>> entries_; // by question
};

} // namespace quorvane::dns

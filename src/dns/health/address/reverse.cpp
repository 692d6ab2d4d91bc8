// The address family's reverse check: every name server address looked up
// by its reverse name, and its PTR names compared with the server's NS name.
// No RFC requires a name server's address to have a reverse name, so nothing
// here is worse than INFO; a lookup that failed is said to be unchecked,
// never read as a missing name.

#include <set>

#include "dns/health/address/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::address {

void ns_reverse(const Evidence& e, Report& report) {
    if (e.servers.empty()) {
        report.add(spec("NS_REVERSE_NONE"));
        return;
    }
    std::set<std::string> seen; // a server listed twice is judged once
    bool all = true;
    for (std::size_t i = 0; i < e.servers.size() && i < e.probes.size(); ++i) {
        const Server& server = e.servers[i];
        if (!seen.insert(server.name + " " + server.address).second) {
            continue;
        }
        const LookupResult& ptr = e.probes[i].reverse;
        Args args = about(server);
        if (ptr.is_error() && ptr.cause() != LookupResult::Cause::NxDomain) {
            all = false;
            args.emplace_back("reason", ptr.message());
            report.add(spec("NS_REVERSE_UNKNOWN"), std::move(args), &server);
            continue;
        }
        if (!ptr.has_records()) {
            all = false;
            args.emplace_back("reason", std::string(ptr.is_error() ? "NXDOMAIN" : "no PTR record"));
            report.add(spec("NS_REVERSE_MISSING"), std::move(args), &server);
            continue;
        }
        std::vector<std::string> names;
        bool match = false;
        for (const auto& record : ptr.records()) {
            names.push_back(util::lower(util::strip_trailing_dots(record)));
            match = match || names.back() == server.name;
        }
        if (!match) {
            all = false;
            args.emplace_back("names", joined(names));
            report.add(spec("NS_REVERSE_OTHER_NAME"), std::move(args), &server);
        }
    }
    if (all) {
        report.add(spec("NS_REVERSE_OK"), {{"count", number(seen.size())}});
    }
}

} // namespace quorvane::dns::health::address

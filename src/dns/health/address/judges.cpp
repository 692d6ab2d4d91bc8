// The address family's check: every address of every name server outside
// the special-use blocks, each one inside named with its block.

#include <set>

#include "dns/health/address/ranges.h"
#include "dns/health/address/tags.h"
#include "dns/health/judge.h"

namespace quorvane::dns::health::address {

void ns_address(const Evidence& e, Report& report) {
    if (e.servers.empty()) {
        report.add(spec("NS_SPECIAL_USE_NONE"));
        return;
    }
    std::set<std::string> seen; // a server listed twice (two names, one address) is judged once
    bool all = true;
    for (const Server& server : e.servers) {
        if (!seen.insert(server.name + " " + server.address).second) {
            continue;
        }
        const auto range = special_range(server.address);
        if (!range) {
            continue;
        }
        all = false;
        Args args = about(server);
        args.emplace_back("block", range->block);
        args.emplace_back("range", range->name);
        args.emplace_back("source", range->rfc);
        report.add(spec(std::string("NS_ADDRESS_") + range->kind), std::move(args), &server);
    }
    if (all) {
        report.add(spec("NS_ADDRESSES_GLOBAL"), {{"count", number(seen.size())}});
    }
}

} // namespace quorvane::dns::health::address

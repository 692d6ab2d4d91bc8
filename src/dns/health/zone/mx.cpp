// The zone family's mail check: an MX set whose hosts have addresses, or a
// null MX (RFC 7505), which says the zone takes no mail and is valid.

#include "dns/health/judge.h"
#include "dns/health/zone/tags.h"
#include "util/text.h"

namespace quorvane::dns::health::zone {

namespace {

// A null MX: the empty host "." (its preference aside). The zone's texts
// come without trailing dots, so "0 ." reads as the preference alone.
bool null_target(const std::string& text) {
    const auto fields = util::split_whitespace(text);
    return fields.size() == 1 || (fields.size() == 2 && fields[1] == ".");
}

} // namespace

void mx(const Evidence& e, Report& report) {
    if (!e.mx_answered) {
        report.add(spec("MX_UNKNOWN"));
        return;
    }
    const Server& from = e.servers[e.mx_server];
    if (e.mx.empty()) {
        report.add(spec("MX_NONE"), about(from), &from);
        return;
    }
    std::size_t nulls = 0;
    std::string preference;
    for (const auto& text : e.mx) {
        if (null_target(text)) {
            ++nulls;
            preference = util::split_whitespace(text).front();
        }
    }
    if (nulls > 0) {
        Args args = about(from);
        if (e.mx.size() > nulls) {
            args.emplace_back("count", number(e.mx.size() - nulls));
            report.add(spec("MX_NULL_WITH_OTHERS"), std::move(args), &from);
        } else if (preference != "0") {
            args.emplace_back("preference", preference);
            report.add(spec("MX_NULL_PREFERENCE"), std::move(args), &from);
        } else {
            report.add(spec("MX_NULL"), std::move(args), &from);
        }
        return;
    }
    // The hosts' addresses; an alias is the cname check's, judged there.
    std::size_t reachable = 0, judged = 0;
    std::vector<const std::string*> without;
    for (std::size_t h = 0; h < e.mx_hosts.size(); ++h) {
        if (e.mx_alias[h]) {
            continue;
        }
        ++judged;
        if (!e.mx_address[h]) {
            report.add(spec("MX_TARGET_UNKNOWN"), {{"host", e.mx_hosts[h]}});
        } else if (*e.mx_address[h]) {
            ++reachable;
        } else {
            without.push_back(&e.mx_hosts[h]);
        }
    }
    for (const std::string* host : without) {
        report.add(spec(reachable == 0 ? "MX_NO_TARGET_HAS_ADDRESS" : "MX_TARGET_NO_ADDRESS"),
                   {{"host", *host}});
    }
    if (judged > 0 && without.empty() && reachable == judged) {
        report.add(spec("MX_OK"), {{"count", number(judged)}});
    }
}

} // namespace quorvane::dns::health::zone

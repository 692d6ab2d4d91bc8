// The DNSSEC family's NSEC3 check: the parameters each server publishes in
// the zone's NSEC3PARAM set against RFC 9276: no extra iterations, no salt.

#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

// An NSEC3PARAM's fields: "1 0 0 -" is SHA-1, no flags, no extra iteration,
// no salt.
struct Params {
    unsigned long algorithm = 0, flags = 0, iterations = 0;
    std::string salt; // hex, "-" for none
};

std::optional<Params> parse(const std::string& text) {
    std::istringstream in(text);
    Params p;
    if (!(in >> p.algorithm >> p.flags >> p.iterations >> p.salt) || p.iterations > 65535) {
        return std::nullopt;
    }
    return p;
}

} // namespace

void nsec3_params(const Evidence& e, Report& report) {
    // Each NSEC3PARAM record (by its text) and the servers that serve it;
    // the servers that answered without one.
    std::map<std::string, std::vector<std::size_t>> records;
    std::vector<std::size_t> without;
    std::size_t answered = 0;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].nsec3param;
        if (r.status != ProbeReply::Status::Reply || r.header.rcode != "NOERROR" ||
            !r.header.authoritative) {
            continue;
        }
        ++answered;
        bool any = false;
        for (const auto& set : r.answer) {
            if (set.type == "NSEC3PARAM" &&
                util::lower(util::strip_trailing_dots(set.owner)) == e.domain) {
                for (const auto& text : set.records) {
                    any = true;
                    records[util::lower(text)].push_back(i);
                }
            }
        }
        if (!any) {
            without.push_back(i);
        }
    }
    if (answered == 0) {
        report.add(spec("NSEC3_PARAMS_UNKNOWN"));
        return;
    }
    if (records.empty()) {
        report.add(spec("NSEC3_NOT_USED"));
        return;
    }
    bool fine = true;
    for (const std::size_t i : without) {
        fine = false;
        report.add(spec("NSEC3PARAM_MISSING"), about(e.servers[i]), &e.servers[i]);
    }
    const std::int64_t max = report.threshold("nsec3.iterations.max");
    for (const auto& [text, servers] : records) {
        const Server* one = servers.size() == 1 && answered > 1 ? &e.servers[servers[0]] : nullptr;
        std::string by = "every server";
        if (servers.size() != answered) {
            std::vector<std::string> names;
            for (const std::size_t i : servers) {
                names.push_back(e.servers[i].text());
            }
            by = joined(names);
        }
        const auto p = parse(text);
        if (!p) {
            fine = false;
            report.add(spec("NSEC3PARAM_INVALID"), {{"record", text}, {"served_by", by}}, one);
            continue;
        }
        const auto iterations = static_cast<std::int64_t>(p->iterations);
        if (iterations > 0) {
            fine = false;
            Args args{{"iterations", iterations}, {"served_by", by}};
            if (iterations > max) {
                args.emplace_back("max", max);
                report.add(spec("NSEC3_ITERATIONS_HIGH"), std::move(args), one);
            } else {
                report.add(spec("NSEC3_ITERATIONS"), std::move(args), one);
            }
        }
        if (p->salt != "-" && !p->salt.empty()) {
            fine = false;
            report.add(spec("NSEC3_SALT"), {{"salt", p->salt}, {"served_by", by}}, one);
        }
    }
    if (fine) {
        report.add(spec("NSEC3_PARAMS_OK"));
    }
}

} // namespace quorvane::dns::health::dnssec_checks

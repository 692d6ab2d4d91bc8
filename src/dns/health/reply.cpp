#include "dns/health/reply.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health {

std::vector<std::string> records_of(const std::vector<RecordSet>& section, const std::string& type,
                                    const std::string& name) {
    std::vector<std::string> out;
    for (const auto& set : section) {
        if (set.type == type &&
            util::lower(util::strip_trailing_dots(set.owner)) == util::lower(name)) {
            for (const auto& text : set.records) {
                out.push_back(util::lower(util::strip_trailing_dots(text)));
            }
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::uint32_t> ttl_of(const std::vector<RecordSet>& section, const std::string& type,
                                    const std::string& name) {
    std::optional<std::uint32_t> ttl;
    for (const auto& set : section) {
        if (set.type == type &&
            util::lower(util::strip_trailing_dots(set.owner)) == util::lower(name)) {
            ttl = ttl ? std::min(*ttl, set.ttl) : set.ttl;
        }
    }
    return ttl;
}

std::optional<Delegation> delegation_of(const ProbeReply& reply, const std::string& domain) {
    if (reply.status != ProbeReply::Status::Reply || reply.header.rcode != "NOERROR") {
        return std::nullopt;
    }
    Delegation out;
    const std::vector<RecordSet>* section = &reply.authority;
    out.ns = records_of(*section, "NS", domain);
    if (out.ns.empty()) {
        section = &reply.answer;
        out.ns = records_of(*section, "NS", domain);
    }
    out.ttl = ttl_of(*section, "NS", domain).value_or(0);
    for (const auto& name : out.ns) {
        for (const char* type : {"A", "AAAA"}) {
            for (const auto& address : records_of(reply.additional, type, name)) {
                out.glue[name].insert(address);
            }
        }
    }
    return out;
}

bool at_or_below(const std::string& name, const std::string& zone) {
    return zone.empty() || name == zone ||
           (name.size() > zone.size() &&
            name.compare(name.size() - zone.size(), zone.size(), zone) == 0 &&
            name[name.size() - zone.size() - 1] == '.');
}

std::optional<Soa> soa_of(const ProbeReply& reply) {
    if (reply.status != ProbeReply::Status::Reply || reply.header.rcode != "NOERROR") {
        return std::nullopt;
    }
    for (const auto& set : reply.answer) {
        if (set.type != "SOA" || set.records.empty()) {
            continue;
        }
        const auto fields = util::split_whitespace(set.records.front());
        if (fields.size() < 7) {
            return std::nullopt;
        }
        try {
            Soa soa;
            soa.mname = util::lower(util::strip_trailing_dots(fields[0]));
            soa.rname = util::lower(util::strip_trailing_dots(fields[1]));
            soa.ttl = set.ttl;
            soa.serial = std::stoul(fields[2]);
            for (std::size_t i = 0; i < 4; ++i) {
                soa.timers[i] = std::stoul(fields[3 + i]);
            }
            return soa;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool has_type(const ProbeReply& reply, const std::string& type) {
    return std::any_of(reply.answer.begin(), reply.answer.end(),
                       [&type](const RecordSet& set) { return set.type == type; });
}

std::string not_authoritative(const ProbeReply& reply) {
    switch (reply.status) {
    case ProbeReply::Status::Timeout:
        return "did not answer";
    case ProbeReply::Status::Failed:
    case ProbeReply::Status::Stopped:
        return "could not be asked: " + reply.error;
    case ProbeReply::Status::Reply:
        break;
    }
    if (reply.header.rcode != "NOERROR") {
        return "answered " + reply.header.rcode;
    }
    if (!reply.header.authoritative) {
        return "answered without the AA bit (not authoritative)";
    }
    if (!has_type(reply, "SOA")) {
        return "answered without the zone's SOA record";
    }
    return {};
}

const ProbeReply& soa_reply(const ServerProbes& p) {
    return not_authoritative(p.udp).empty() || !not_authoritative(p.plain).empty() ? p.udp
                                                                                   : p.plain;
}

std::vector<std::string> zone_ns(const Evidence& evidence) {
    std::set<std::string> names;
    for (const auto& p : evidence.probes) {
        if (p.ns.status == ProbeReply::Status::Reply && p.ns.header.authoritative &&
            p.ns.header.rcode == "NOERROR") {
            const auto found = records_of(p.ns.answer, "NS", evidence.domain);
            names.insert(found.begin(), found.end());
        }
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> minus(const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace quorvane::dns::health

// The delegation and each server's answers, arranged from the evidence.

#include "dns/health/delegation_view.h"

#include <algorithm>

namespace quorvane::dns::health {

namespace {

std::string absolute(const std::string& name) {
    return name.empty() || name.back() == '.' ? (name.empty() ? "." : name) : name + ".";
}

std::string status_text(const ProbeReply& reply) {
    switch (reply.status) {
    case ProbeReply::Status::Reply:
        return "reply";
    case ProbeReply::Status::Timeout:
        return "no answer in time";
    case ProbeReply::Status::Stopped:
        return "stopped";
    case ProbeReply::Status::Failed:
        break;
    }
    return "failed: " + reply.error;
}

EvidenceAnswer answer(std::string question, std::string transport, const ProbeReply& reply) {
    EvidenceAnswer out{std::move(question), std::move(transport), status_text(reply), {}, {}, {}};
    if (reply.status != ProbeReply::Status::Reply) {
        return out;
    }
    out.rcode = reply.header.rcode;
    std::vector<std::string> flags;
    if (reply.header.authoritative) {
        flags.emplace_back("aa");
    }
    if (reply.header.recursion_available) {
        flags.emplace_back("ra");
    }
    if (reply.truncated) {
        flags.emplace_back("tc");
    }
    if (reply.header.edns) {
        flags.emplace_back("edns");
    }
    for (const auto& flag : flags) {
        out.flags += (out.flags.empty() ? "" : " ") + flag;
    }
    for (const auto* section : {&reply.answer, &reply.authority}) {
        for (const RecordSet& set : *section) {
            for (const auto& record : set.records) {
                out.records.push_back(set.owner + " " + set.type + " " + record);
            }
        }
    }
    return out;
}

} // namespace

DelegationView delegation_of(const Evidence& evidence,
                             const std::vector<findings::Finding>& findings) {
    DelegationView out;
    out.domain = evidence.domain;
    out.parent_zone = evidence.parent_zone;
    out.parent_error = evidence.parent_error;
    for (const Server& server : evidence.parent_servers) {
        out.parent_servers.push_back(server.text());
    }
    for (const std::string& name : evidence.names) {
        DelegatedName entry;
        entry.name = name;
        entry.at_parent =
            std::binary_search(evidence.parent_ns.begin(), evidence.parent_ns.end(), name);
        entry.glued = evidence.glue.contains(name) && !evidence.glue.at(name).empty();
        for (const NameFacts& facts : evidence.looked_up) {
            if (facts.name == name && !facts.failed.empty()) {
                entry.problem = "no answer to the lookup of its addresses";
            }
        }
        for (std::size_t i = 0; i < evidence.servers.size(); ++i) {
            const Server& server = evidence.servers[i];
            if (server.name != name) {
                continue;
            }
            DelegatedServer delegated{server.address, i, findings::Level::Pass, {}};
            for (const auto& finding : findings) {
                if (finding.address != server.address ||
                    (!finding.server.empty() && finding.server != server.name)) {
                    continue;
                }
                if (findings::severity(finding.level) > findings::severity(delegated.grade)) {
                    delegated.grade = finding.level;
                }
                delegated.findings.push_back(std::string(findings::level_word(finding.level)) +
                                             " " + finding.id + ": " + finding.message);
            }
            entry.servers.push_back(std::move(delegated));
        }
        if (entry.servers.empty() && entry.problem.empty()) {
            entry.problem = "no address found";
        }
        out.names.push_back(std::move(entry));
    }
    return out;
}

std::vector<EvidenceAnswer> server_answers(const Evidence& evidence, std::size_t index) {
    if (index >= evidence.probes.size()) {
        return {};
    }
    const ServerProbes& p = evidence.probes[index];
    const std::string zone = absolute(evidence.domain);
    std::vector<EvidenceAnswer> out;
    out.push_back(answer(zone + " SOA", "UDP, EDNS", p.udp));
    out.push_back(answer(zone + " SOA", "UDP, no EDNS", p.plain));
    if (p.tcp.truncated_udp) {
        out.push_back(answer(zone + " SOA", "UDP, truncated", *p.tcp.truncated_udp));
    }
    out.push_back(answer(zone + " SOA", "TCP", p.tcp));
    out.push_back(answer(zone + " NS", "UDP, EDNS", p.ns));
    out.push_back(answer(". SOA (recursion desired)", "UDP, EDNS", p.outside));
    out.push_back(answer(zone + " AXFR", "TCP", p.transfer));
    out.push_back(answer(zone + " DNSKEY (DO)", "UDP, EDNS", p.dnskey));
    out.push_back(answer(zone + " NSEC3PARAM", "UDP, EDNS", p.nsec3param));
    return out;
}

std::vector<std::string> server_answer_lines(const Evidence& evidence, std::size_t index) {
    std::vector<std::string> lines;
    if (index < evidence.servers.size()) {
        lines.push_back("What " + evidence.servers[index].text() + " answered:");
    }
    for (const EvidenceAnswer& a : server_answers(evidence, index)) {
        std::string line = a.question + " over " + a.transport + ": " + a.status;
        if (!a.rcode.empty()) {
            line += ", " + a.rcode;
        }
        if (!a.flags.empty()) {
            line += ", flags " + a.flags;
        }
        lines.push_back(line);
        for (const auto& record : a.records) {
            lines.push_back("    " + record);
        }
    }
    return lines;
}

std::size_t server_index(const Evidence& evidence, const std::string& name,
                         const std::string& address) {
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < evidence.servers.size(); ++i) {
        const Server& server = evidence.servers[i];
        if (server.address != address) {
            continue;
        }
        if (server.name == name) {
            return i;
        }
        found = found == std::string::npos && name.empty() ? i : found;
    }
    return found;
}

} // namespace quorvane::dns::health

// The servers family, on how each name server keeps to the protocol beyond
// the SOA it serves: where its replies come from, what it does with what EDNS
// may carry that it does not know, the payload size it offers, AAAA
// questions, names outside its zones, the letter case of a question, and the
// software version it tells anyone who asks.
//
// Each judges only the servers that answer the zone's SOA authoritatively (a
// server that does not is named by authoritative), and those whose questions
// go with EDNS (the EDNS ones, AAAA, letter case) only the servers that
// answer it with EDNS (the others are named by edns): one fault is named
// once.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "dns/health/judge.h"
#include "dns/health/reply.h"
#include "dns/health/servers/tags.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::servers {

namespace {

bool answers(const ServerProbes& p) {
    return not_authoritative(soa_reply(p)).empty();
}

bool speaks_edns(const ServerProbes& p) {
    return not_authoritative(p.udp).empty() && p.udp.header.edns;
}

// One finding of the tag `fault` per server that why() gives a reason for,
// among those that pass `judged`; else one of the tag `all_well` when any
// was judged.
template <typename Judged, typename Why>
void each_server(const Evidence& e, Report& report, Judged judged, Why why, const char* fault,
                 const char* all_well) {
    bool any = false;
    bool all = true;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        if (!judged(e.probes[i])) {
            continue;
        }
        any = true;
        const std::string reason = why(e.probes[i]);
        if (!reason.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("reason", reason);
            report.add(spec(fault), std::move(args), &e.servers[i]);
        }
    }
    if (any && all) {
        report.add(spec(all_well));
    }
}

// Why r holds no reply to judge ("did not answer", "could not be asked:
// …"); empty for a reply.
std::string unanswered(const ProbeReply& r) {
    switch (r.status) {
    case ProbeReply::Status::Timeout:
        return "did not answer";
    case ProbeReply::Status::Failed:
    case ProbeReply::Status::Stopped:
        return "could not be asked: " + r.error;
    case ProbeReply::Status::Reply:
        break;
    }
    return {};
}

// Why a reply to a question the server must answer as if nothing unknown
// came with it is not an authoritative answer with the zone's SOA and EDNS;
// empty when it is.
std::string soa_with_edns(const ProbeReply& r) {
    if (const std::string why = not_authoritative(r); !why.empty()) {
        return why;
    }
    return r.header.edns ? std::string() : "answered without EDNS";
}

// A TXT record's text: its strings, unquoted, one after another.
std::string txt_text(const std::string& record) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const char c = record[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\\' && i + 1 < record.size()) {
            out += record[++i];
        } else if (quoted || c != ' ') {
            out += c;
        }
    }
    return out;
}

// What a reply to a CH TXT question for name says: the texts of the TXT
// records owned by name, joined; empty when it says nothing.
std::string said(const ProbeReply& r, const std::string& name) {
    if (r.status != ProbeReply::Status::Reply || r.header.rcode != "NOERROR") {
        return {};
    }
    std::string out;
    for (const auto& set : r.answer) {
        if (set.type != "TXT" || util::lower(util::strip_trailing_dots(set.owner)) != name) {
            continue;
        }
        for (const auto& record : set.records) {
            const std::string text = txt_text(record);
            if (!text.empty()) {
                out += (out.empty() ? "" : " ") + text;
            }
        }
    }
    return out;
}

} // namespace

void same_source(const Evidence& e, Report& report) {
    bool all = !e.servers.empty();
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        // The first UDP reply from elsewhere: the SOA's, else any other's.
        std::string from;
        for (const ProbeReply* r :
             {&p.udp, &p.plain, &p.ns, &p.outside, &p.dnskey, &p.nsec3param, &p.edns_version,
              &p.edns_option, &p.edns_flags, &p.aaaa, &p.root_ns, &p.mixed_case, &p.version_bind,
              &p.version_server, &p.small_dnskey}) {
            const ProbeReply& udp = r->truncated_udp ? *r->truncated_udp : *r;
            if (udp.status == ProbeReply::Status::Reply && !udp.source.empty()) {
                from = udp.source;
                break;
            }
        }
        if (!from.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("source", from);
            report.add(spec("REPLY_FROM_OTHER_ADDRESS"), std::move(args), &e.servers[i]);
        }
    }
    if (all) {
        report.add(spec("REPLY_FROM_SAME_ADDRESS"));
    }
}

void edns_version(const Evidence& e, Report& report) {
    each_server(
        e, report, speaks_edns,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.edns_version;
            if (const std::string why = unanswered(r); !why.empty()) {
                return why;
            }
            if (r.header.rcode != "BADVERS") {
                return "answered " + r.header.rcode + ", not BADVERS";
            }
            if (!r.header.edns || r.header.edns_version != 0) {
                return r.header.edns ? "answered BADVERS with EDNS version " +
                                           std::to_string(r.header.edns_version) + ", not 0"
                                     : "answered BADVERS without EDNS";
            }
            return r.answer.empty() ? std::string() : "answered BADVERS with records";
        },
        "EDNS_VERSION_NOT_REFUSED", "EDNS_VERSION_OK");
}

void edns_options(const Evidence& e, Report& report) {
    each_server(
        e, report, speaks_edns,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.edns_option;
            if (const std::string why = soa_with_edns(r); !why.empty()) {
                return why;
            }
            const auto& codes = r.header.edns_options;
            if (std::find(codes.begin(), codes.end(), UNKNOWN_EDNS_OPTION) != codes.end()) {
                return "echoed the option (code " + std::to_string(UNKNOWN_EDNS_OPTION) +
                       ") in its reply";
            }
            return {};
        },
        "EDNS_OPTION_NOT_IGNORED", "EDNS_OPTIONS_OK");
}

void edns_flags(const Evidence& e, Report& report) {
    each_server(
        e, report, speaks_edns,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.edns_flags;
            if (const std::string why = soa_with_edns(r); !why.empty()) {
                return why;
            }
            if (r.header.edns_flags != 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%04x", r.header.edns_flags);
                return std::string("set unassigned flags (") + hex + ") in its reply";
            }
            return {};
        },
        "EDNS_FLAGS_NOT_IGNORED", "EDNS_FLAGS_OK");
}

void edns_truncated(const Evidence& e, Report& report) {
    each_server(
        e, report, speaks_edns,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.small_dnskey;
            const ProbeReply& udp = r.truncated_udp ? *r.truncated_udp : r;
            return udp.status == ProbeReply::Status::Reply && udp.truncated && !udp.header.edns
                       ? "truncated its reply to the DNSKEY set without EDNS"
                       : std::string();
        },
        "EDNS_MISSING_IN_TRUNCATED", "EDNS_TRUNCATED_OK");
}

void edns_payload(const Evidence& e, Report& report) {
    const auto low = static_cast<std::uint16_t>(report.threshold("edns.payload.min"));
    const auto high = static_cast<std::uint16_t>(report.threshold("edns.payload.max"));
    bool any = false;
    bool all = true;
    std::vector<std::string> sizes;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!speaks_edns(p)) {
            continue;
        }
        any = true;
        const std::uint16_t size = p.udp.header.edns_payload;
        const std::string text = std::to_string(size);
        if (std::find(sizes.begin(), sizes.end(), text) == sizes.end()) {
            sizes.push_back(text);
        }
        const char* tag = size < low    ? "EDNS_PAYLOAD_SMALL"
                          : size > high ? "EDNS_PAYLOAD_LARGE"
                                        : "";
        if (*tag != '\0') {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("size", number(size));
            args.emplace_back("bound", number(size < low ? low : high));
            report.add(spec(tag), std::move(args), &e.servers[i]);
        }
    }
    if (any && all) {
        std::sort(sizes.begin(), sizes.end());
        report.add(spec("EDNS_PAYLOAD_OK"), {{"sizes", joined(sizes)}});
    }
}

void aaaa(const Evidence& e, Report& report) {
    each_server(
        e, report, speaks_edns,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.aaaa;
            if (const std::string why = unanswered(r); !why.empty()) {
                return why;
            }
            return r.header.rcode == "NOERROR" ? std::string() : "answered " + r.header.rcode;
        },
        "AAAA_MISHANDLED", "AAAA_OK");
}

void upward_referral(const Evidence& e, Report& report) {
    if (e.domain.empty()) {
        return; // the root's servers answer for the root itself
    }
    each_server(
        e, report, answers,
        [](const ServerProbes& p) -> std::string {
            const ProbeReply& r = p.root_ns;
            if (r.status != ProbeReply::Status::Reply || r.header.authoritative ||
                !r.answer.empty()) {
                return {};
            }
            for (const auto& set : r.authority) {
                if (set.type == "NS") {
                    const std::string zone = util::strip_trailing_dots(set.owner);
                    return "to " + (zone.empty() ? std::string("the root") : util::lower(zone));
                }
            }
            return {};
        },
        "UPWARD_REFERRAL", "UPWARD_REFERRAL_NONE");
}

void qname_case(const Evidence& e, Report& report) {
    const std::string asked = mixed_case_name(e.domain) + ".";
    bool any = false;
    bool all = true;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!speaks_edns(p)) {
            continue;
        }
        any = true;
        const ProbeReply& r = p.mixed_case;
        // The answer must be the one the name in lower case gets (names
        // compare without regard to case), and the question come back as
        // it was put.
        std::string differs = not_authoritative(r);
        if (differs.empty()) {
            const auto soa = soa_of(r);
            const auto lower = soa_of(soa_reply(p));
            if (!soa || !lower || soa->serial != lower->serial) {
                differs = "answered with another SOA record";
            }
        }
        if (!differs.empty()) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("name", asked);
            args.emplace_back("reason", differs);
            report.add(spec("QNAME_CASE_ANSWER_DIFFERS"), std::move(args), &e.servers[i]);
        } else if (!r.header.question.empty() && r.header.question != asked) {
            all = false;
            Args args = about(e.servers[i]);
            args.emplace_back("name", asked);
            args.emplace_back("echoed", r.header.question);
            report.add(spec("QNAME_CASE_NOT_KEPT"), std::move(args), &e.servers[i]);
        }
    }
    if (any && all) {
        report.add(spec("QNAME_CASE_KEPT"));
    }
}

void software_version(const Evidence& e, Report& report) {
    bool any = false;
    bool hidden = true;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!answers(p)) {
            continue;
        }
        any = true;
        // One finding a server: what the first name it answers says.
        const std::pair<const char*, const ProbeReply*> asked[] = {
            {"version.bind", &p.version_bind}, {"version.server", &p.version_server}};
        for (const auto& [name, r] : asked) {
            const std::string text = said(*r, name);
            if (!text.empty()) {
                hidden = false;
                Args args = about(e.servers[i]);
                args.emplace_back("name", std::string(name));
                args.emplace_back("text", text);
                report.add(spec("SOFTWARE_VERSION"), std::move(args), &e.servers[i]);
                break;
            }
        }
    }
    if (any && hidden) {
        report.add(spec("SOFTWARE_VERSION_HIDDEN"));
    }
}

} // namespace quorvane::dns::health::servers

// The servers family's tags: how each name server answers the zone's SOA
// and what it does for anyone who asks.

#include "dns/health/servers/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::servers {

namespace {

using findings::ArgSpec;
using findings::ArgType;

const ArgSpec SERVER{"server", ArgType::Text, "the name server"};
const ArgSpec ADDRESS{"address", ArgType::Text, "its address"};
const ArgSpec REASON{"reason", ArgType::Text,
                     "how it answered: \"did not answer\", \"answered REFUSED\", ..."};

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"NOT_AUTHORITATIVE",
         "authoritative",
         "A name server does not answer the zone's SOA authoritatively (lame): no reply, an "
         "error code, no AA bit or no SOA record.",
         {SERVER, ADDRESS, REASON},
         "RFC 1034 §4.3.1",
         [](const Args& a) { return server_text(a) + " " + text(a, "reason"); }},
        {"AUTHORITATIVE_OK",
         "authoritative",
         "Every name server answers the zone's SOA with the AA bit.",
         {{"count", ArgType::Number, "how many servers"}},
         "RFC 1034 §4.3.1",
         [](const Args& a) {
             return "all " + plural(count(a, "count"), "server") +
                    " answer the SOA with the AA bit";
         }},

        {"TCP_FAILS",
         "tcp",
         "A name server that answers over UDP does not answer the zone's SOA over TCP.",
         {SERVER, ADDRESS, REASON},
         "RFC 7766 §5",
         [](const Args& a) { return server_text(a) + " over TCP " + text(a, "reason"); }},
        {"TCP_OK",
         "tcp",
         "Every name server that answers over UDP answers over TCP too.",
         {},
         "RFC 7766 §5",
         [](const Args&) {
             return std::string("every server that answers over UDP answers over TCP too");
         }},

        {"EDNS_ONLY_WITHOUT",
         "edns",
         "A name server answers the zone's SOA only without EDNS: a query with it fails.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §7",
         [](const Args& a) {
             return server_text(a) + " answers only without EDNS: with it, it " +
                    text(a, "reason") + " (RFC 6891 7)";
         }},
        {"EDNS_NOT_ECHOED",
         "edns",
         "A name server answers a query with EDNS without an OPT record of its own.",
         {SERVER, ADDRESS},
         "RFC 6891 §7",
         [](const Args& a) {
             return server_text(a) + " answers an EDNS query without EDNS (RFC 6891 7)";
         }},
        {"EDNS_OK",
         "edns",
         "Every name server that answers, answers with EDNS.",
         {},
         "RFC 6891 §7",
         [](const Args&) { return std::string("every server that answers, answers with EDNS"); }},

        {"OPEN_RESOLVER",
         "open-resolver",
         "A name server answers recursive questions for names outside its zones: anyone can "
         "use it, in amplification attacks too.",
         {SERVER, ADDRESS},
         "RFC 5358",
         [](const Args& a) {
             return server_text(a) +
                    " answers recursive questions for names outside its zones: anyone can use "
                    "it, in amplification attacks too (RFC 5358)";
         }},
        {"OPEN_RESOLVER_NONE",
         "open-resolver",
         "No name server answers recursive questions for names outside its zones.",
         {},
         "RFC 5358",
         [](const Args&) {
             return std::string(
                 "no server answers recursive questions for names outside its zones");
         }},

        {"AXFR_OPEN",
         "axfr",
         "A name server hands the whole zone to anyone who asks (AXFR).",
         {SERVER, ADDRESS},
         "RFC 5936 §6",
         [](const Args& a) {
             return server_text(a) + " hands the whole zone to anyone who asks (AXFR)";
         }},
        {"AXFR_REFUSED",
         "axfr",
         "No name server hands the zone to anyone.",
         {},
         "RFC 5936 §6",
         [](const Args&) { return std::string("no server hands the zone to anyone"); }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::servers

// The consistency family's tags: the SOA's fields, the NS set and the
// addresses of the zone's own NS names, each server's against the others'.

#include "dns/health/consistency/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::consistency {

namespace {

using findings::ArgSpec;
using findings::ArgType;

// "1 other server gives", "2 other servers give".
std::string others_give(const Args& a) {
    const std::size_t n = count(a, "agreeing");
    return std::to_string(n) + (n == 1 ? " other server gives " : " other servers give ");
}

// The arguments of a server whose value differs from the zone's.
std::vector<ArgSpec> differing(const std::string& value) {
    return {{"server", ArgType::Text, "the name server"},
            {"address", ArgType::Text, "its address"},
            {"value", ArgType::Text, "what it gives: " + value},
            {"others", ArgType::Text, "what most servers give"},
            {"agreeing", ArgType::Number, "how many servers give that"}};
}

// A field of the SOA that differs from server to server.
TagSpec soa_field(const char* tag, const std::string& field, const std::string& value) {
    return {tag,
            "soa-consistency",
            "A name server gives another SOA " + field +
                " than most servers of the zone: its copy of the zone is not theirs.",
            differing(value),
            "RFC 1034 §4.3.5",
            [field](const Args& a) {
                return server_text(a) + " gives the SOA " + field + " " + text(a, "value") + "; " +
                       others_give(a) + text(a, "others");
            }};
}

// A set whose TTL alone differs from server to server.
TagSpec ttl_only(const char* tag, const char* id) {
    return {tag,
            id,
            "A name server gives the same records as the other servers but with another TTL: a "
            "difference in TTL only.",
            {{"server", ArgType::Text, "the name server"},
             {"address", ArgType::Text, "its address"},
             {"what", ArgType::Text, "the record set"},
             {"ttl", ArgType::Number, "its TTL there, in seconds"},
             {"others", ArgType::Number, "the TTL most servers give"},
             {"agreeing", ArgType::Number, "how many servers give that"}},
            "RFC 2181 §5.2",
            [](const Args& a) {
                return server_text(a) + " gives " + text(a, "what") + " with TTL " +
                       text(a, "ttl") + " s; " + others_give(a) + text(a, "others") +
                       " s: the records are the same, only the TTL differs";
            }};
}

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"SOA_CONSISTENCY_UNKNOWN",
         "soa-consistency",
         "No server gave the zone's SOA: its fields could not be compared.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server gave the SOA");
         }},
        soa_field("SOA_MNAME_DIFFERS", "primary (MNAME)", "the primary's name"),
        soa_field("SOA_RNAME_DIFFERS", "mailbox (RNAME)", "the mailbox, as a name"),
        soa_field("SOA_TIMERS_DIFFER", "timers", "refresh, retry, expire and minimum"),
        ttl_only("SOA_TTL_DIFFERS", "soa-consistency"),
        {"SOA_CONSISTENT",
         "soa-consistency",
         "Every server that gave the SOA gives the same primary, mailbox and timers.",
         {{"count", ArgType::Number, "how many servers gave the SOA"}},
         "RFC 1034 §4.3.5",
         [](const Args& a) {
             return "every server gives the same SOA primary, mailbox and timers (" +
                    plural(count(a, "count"), "server") + ")";
         }},

        {"NS_SETS_UNKNOWN",
         "ns-consistency",
         "No server gave the zone's NS set with the AA bit: the sets could not be compared.",
         {},
         "",
         [](const Args&) {
             return std::string(
                 "could not be determined \u2014 no server gave the NS set with the AA bit");
         }},
        {"NS_SET_DIFFERS", "ns-consistency",
         "A name server gives another NS set than most servers of the zone: resolvers that ask "
         "it learn other servers.",
         differing("the NS names, comma-separated"), "RFC 1034 §4.3.5",
         [](const Args& a) {
             return server_text(a) + " gives the NS set " + text(a, "value") + "; " +
                    others_give(a) + text(a, "others");
         }},
        ttl_only("NS_TTL_DIFFERS", "ns-consistency"),
        {"NS_SETS_AGREE",
         "ns-consistency",
         "Every server gives the same NS set.",
         {{"count", ArgType::Number, "how many servers gave it"},
          {"names", ArgType::Number, "how many names it holds"}},
         "RFC 1034 §4.3.5",
         [](const Args& a) {
             return "every server gives the same NS set of " + plural(count(a, "names"), "name") +
                    " (" + plural(count(a, "count"), "server") + ")";
         }},

        {"ZONE_ADDRESSES_NONE_INSIDE",
         "address-consistency",
         "No NS name is inside the zone: the zone gives no addresses of its servers to compare.",
         {},
         "RFC 1034 §4.2.1",
         [](const Args&) {
             return std::string("no name server is inside the zone: no address to compare");
         }},
        {"ZONE_ADDRESSES_UNKNOWN",
         "address-consistency",
         "No server answered with the AA bit for the addresses of the NS names inside the zone.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server answered for the "
                                "addresses of the zone's NS names");
         }},
        {"ZONE_ADDRESSES_DIFFER",
         "address-consistency",
         "A name server gives other addresses for an NS name inside the zone than most servers: "
         "resolvers that ask it reach other servers.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"name", ArgType::Text, "the NS name"},
          {"type", ArgType::Text, "A or AAAA"},
          {"value", ArgType::Text, "the addresses it gives, comma-separated, or none"},
          {"others", ArgType::Text, "the addresses most servers give"},
          {"agreeing", ArgType::Number, "how many servers give those"}},
         "RFC 1034 §4.3.5",
         [](const Args& a) {
             return server_text(a) + " gives " + text(a, "name") + " " + text(a, "type") + " " +
                    text(a, "value") + "; " + others_give(a) + text(a, "others");
         }},
        ttl_only("ZONE_ADDRESS_TTL_DIFFERS", "address-consistency"),
        {"ZONE_ADDRESSES_AGREE",
         "address-consistency",
         "Every server gives the same addresses for the NS names inside the zone.",
         {{"names", ArgType::Number, "how many NS names are inside the zone"}},
         "RFC 1034 §4.3.5",
         [](const Args& a) {
             return "every server gives the same addresses for the " +
                    plural(count(a, "names"), "NS name") + " inside the zone";
         }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::consistency

// The delegation family's tags: the NS set at the parent and in the zone,
// the glue, the NS names and the networks of their addresses.

#include "dns/health/delegation/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::delegation {

namespace {

using findings::ArgType;

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"NS_DOMAIN_MISSING",
         "ns-count",
         "The domain does not exist: its parent answers NXDOMAIN.",
         {{"domain", ArgType::Text, "the domain"}},
         "RFC 1034 §4.3.2",
         [](const Args& a) { return text(a, "domain") + " does not exist (NXDOMAIN)"; }},
        {"NS_COUNT_UNKNOWN",
         "ns-count",
         "No name server could be found: the NS lookup or the walk to the parent failed.",
         {{"reason", ArgType::Text, "what failed"}},
         "",
         [](const Args& a) { return "could not be determined \u2014 " + text(a, "reason"); }},
        {"NS_SINGLE",
         "ns-count",
         "The domain has one name server only: when it fails the domain fails.",
         {{"name", ArgType::Text, "the name server"}},
         "RFC 1034 §4.1",
         [](const Args& a) {
             return "a single name server, " + text(a, "name") +
                    ": when it fails the domain fails (RFC 1034 4.1: at least two)";
         }},
        {"NS_COUNT_OK",
         "ns-count",
         "The domain has more than one name server.",
         {{"count", ArgType::Number, "how many"}},
         "RFC 1034 §4.1",
         [](const Args& a) { return plural(count(a, "count"), "name server"); }},

        {"NS_MATCH_NO_DELEGATION",
         "ns-match",
         "The parent's delegation could not be read, so the NS sets could not be compared.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             return "could not be determined \u2014 the parent's delegation could not be read: " +
                    text(a, "reason");
         }},
        {"NS_MATCH_NO_ZONE_NS",
         "ns-match",
         "No server of the zone gave the zone's own NS set.",
         {{"domain", ArgType::Text, "the domain"}},
         "",
         [](const Args& a) {
             return "could not be determined \u2014 no server of " + text(a, "domain") +
                    " gave the zone's NS set";
         }},
        {"NS_ONLY_AT_PARENT",
         "ns-match",
         "Name servers the delegation at the parent names, that the zone's own NS set does not.",
         {{"names", ArgType::Text, "the names, comma-separated"},
          {"parent", ArgType::Text, "the parent zone"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) {
             return text(a, "names") + " in the delegation at " + text(a, "parent") +
                    " but not in the zone's own NS set (RFC 1034 4.2.2: the two should match)";
         }},
        {"NS_ONLY_IN_ZONE",
         "ns-match",
         "Name servers the zone's own NS set names that the delegation at the parent does not: "
         "resolvers starting at the parent never ask them.",
         {{"names", ArgType::Text, "the names, comma-separated"},
          {"parent", ArgType::Text, "the parent zone"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) {
             return text(a, "names") + " in the zone's own NS set but not in the delegation at " +
                    text(a, "parent") +
                    ": resolvers starting at the parent never ask it (RFC 1034 4.2.2)";
         }},
        {"NS_MATCH",
         "ns-match",
         "The delegation at the parent and the zone give the same NS set.",
         {{"parent", ArgType::Text, "the parent zone"},
          {"count", ArgType::Number, "how many name servers"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) {
             return "the delegation at " + text(a, "parent") + " and the zone give the same " +
                    plural(count(a, "count"), "name server");
         }},

        {"GLUE_NO_DELEGATION",
         "glue",
         "The parent's delegation could not be read, so its glue neither.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             return "could not be determined \u2014 the parent's delegation could not be read: " +
                    text(a, "reason");
         }},
        {"GLUE_MISSING",
         "glue",
         "A name server inside the zone has no glue at the parent: resolvers cannot find its "
         "address.",
         {{"parent", ArgType::Text, "the parent zone"}, {"name", ArgType::Text, "the name server"}},
         "RFC 1034 §4.2.1",
         [](const Args& a) {
             return "the delegation at " + text(a, "parent") + " has no glue for " +
                    text(a, "name") +
                    ", a name inside the zone: resolvers cannot find its address "
                    "(RFC 1034 4.2.1)";
         }},
        {"GLUE_DIFFERS",
         "glue",
         "The glue at the parent for a name server inside the zone is not the addresses the zone "
         "gives.",
         {{"name", ArgType::Text, "the name server"},
          {"glue", ArgType::Text, "the parent's addresses, comma-separated"},
          {"zone", ArgType::Text, "the zone's addresses, comma-separated"}},
         "RFC 1034 §4.2.1",
         [](const Args& a) {
             return "the glue for " + text(a, "name") + " at the parent is " + text(a, "glue") +
                    ", the zone gives " + text(a, "zone");
         }},
        {"GLUE_OK",
         "glue",
         "Every name server inside the zone has glue at the parent, equal to the zone's own "
         "addresses.",
         {},
         "RFC 1034 §4.2.1",
         [](const Args&) {
             return std::string("every name server inside the zone has glue at the parent, "
                                "equal to the zone's own addresses");
         }},
        {"GLUE_NOT_NEEDED",
         "glue",
         "No name server is inside the zone: no glue is needed.",
         {},
         "RFC 1034 §4.2.1",
         [](const Args&) {
             return std::string("no name server is inside the zone: no glue is needed");
         }},

        {"NS_ALIAS",
         "ns-alias",
         "An NS name is an alias (a CNAME); NS records must name a host.",
         {{"name", ArgType::Text, "the NS name"}, {"target", ArgType::Text, "the alias's target"}},
         "RFC 2181 §10.3",
         [](const Args& a) {
             return "the NS name " + text(a, "name") + " is an alias (CNAME to " +
                    text(a, "target") + "); NS records must name a host (RFC 2181 10.3)";
         }},
        {"NS_ADDRESS_UNKNOWN",
         "ns-alias",
         "The addresses of an NS name could not be looked up.",
         {{"name", ArgType::Text, "the NS name"}, {"reason", ArgType::Text, "what failed"}},
         "",
         [](const Args& a) {
             return "could not be determined \u2014 the addresses of " + text(a, "name") +
                    " could not be looked up: " + text(a, "reason");
         }},
        {"NS_NO_ADDRESS",
         "ns-alias",
         "An NS name has no address.",
         {{"name", ArgType::Text, "the NS name"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) { return "the NS name " + text(a, "name") + " has no address"; }},
        {"NS_HOSTS_OK",
         "ns-alias",
         "Every NS name is a host with an address.",
         {},
         "RFC 2181 §10.3",
         [](const Args&) { return std::string("every NS name is a host with an address"); }},

        {"NS_ONE_IPV4_NETWORK",
         "ns-diversity",
         "Every IPv4 address of the name servers is in one network (of the prefix length "
         "ns.diversity.ipv4.prefix): one network fault takes every server away.",
         {{"network", ArgType::Text, "the network, as 192.0.2.0/24"}},
         "RFC 2182 §3.1",
         [](const Args& a) {
             return "every IPv4 address is in " + text(a, "network") +
                    ": one network fault takes every server away (RFC 2182 3.1)";
         }},
        {"NS_ONE_IPV6_NETWORK",
         "ns-diversity",
         "Every IPv6 address of the name servers is in one network (of the prefix length "
         "ns.diversity.ipv6.prefix): one network fault takes every server away.",
         {{"network", ArgType::Text, "the network, as 2001:db8:0::/48"}},
         "RFC 2182 §3.1",
         [](const Args& a) {
             return "every IPv6 address is in " + text(a, "network") +
                    ": one network fault takes every server away (RFC 2182 3.1)";
         }},
        {"NS_NETWORKS_OK",
         "ns-diversity",
         "The name servers are in more than one network.",
         {},
         "RFC 2182 §3.1",
         [](const Args&) { return std::string("the servers are in more than one network"); }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::delegation

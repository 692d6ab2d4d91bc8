// The delegation family's tags: the NS set at the parent and in the zone,
// the glue, the NS names and the networks of their addresses.

#include "dns/health/delegation/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::delegation {

namespace {

using findings::ArgType;

// "1 other server gives", "2 other servers give".
std::string others_give(const Args& a) {
    // The reported server is not in this number: it counts the servers that hold the value it was
    // compared with. For glue the count is taken only among servers with the majority's NS set,
    // and for the TTL only among those that also have the majority's glue.
    const std::size_t n = count(a, "agreeing");
    // Both forms end in a space because the callers append the value directly. One is a real case:
    // of two servers that disagree, one is the reference and the other is reported against a count
    // of 1.
    return std::to_string(n) + (n == 1 ? " other server gives " : " other servers give ");
}

// The arguments of a server of the parent whose delegation differs.
std::vector<findings::ArgSpec> parent_differs(const std::string& value) {
    // Shared by PARENT_NS_DIFFERS and PARENT_GLUE_DIFFERS, which differ only in what the value
    // holds. parent_consistency starts from about(server) and appends parent, value, others and
    // agreeing under these names, so a rename has to be made there, here and in the message
    // lambdas together.
    return {{"server", ArgType::Text, "the server of the parent"},
            {"address", ArgType::Text, "its address"},
            {"parent", ArgType::Text, "the parent zone"},
            {"value", ArgType::Text, "what it gives: " + value},
            {"others", ArgType::Text, "what most servers of the parent give"},
            {"agreeing", ArgType::Number, "how many servers of the parent give that"}};
}

// The family's whole table, built on the first call and shared by later ones. Entries are filled
// by position: tag, check, description, arguments, reference, message. The argument names tie
// three places together: the judge that reports the tag, the argument list and the lambda that
// reads them.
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
             // Reached only with exactly one name in e.names, after the NXDOMAIN and empty cases
             // are ruled out, so the message needs the name and no count.
             return "a single name server, " + text(a, "name") +
                    ": when it fails the domain fails (RFC 1034 4.1: at least two)";
         }},
        {"NS_COUNT_OK",
         "ns-count",
         "The domain has more than one name server.",
         {{"count", ArgType::Number, "how many"}},
         "RFC 1034 §4.1",
         [](const Args& a) { return plural(count(a, "count"), "name server"); }},

        {"NS_ADDRESSES_NONE",
         "ns-addresses",
         "No NS name has an address: the addresses could not be counted.",
         {},
         "",
         [](const Args&) {
             // The explicit std::string keeps the lambda's return type the same as that of the
             // messages built by concatenation; a bare literal would make it a const char*. The
             // judge reports this when e.servers is empty, and then stops.
             return std::string("could not be determined \u2014 no NS name has an address");
         }},
        {"NS_ONE_ADDRESS",
         "ns-addresses",
         "Every NS name has the one same address: the zone has a single server, however many "
         "names it gives it.",
         {{"address", ArgType::Text, "the address"},
          {"names", ArgType::Text, "the NS names, comma-separated"}},
         "RFC 2182 §5",
         [](const Args& a) {
             // Needs at least two names: a single name on a single address gets NS_ADDRESSES_OK
             // here, as ns-count already covers it. The judge returns after this finding, so the
             // same address is not reported again as NS_SHARED_ADDRESS.
             return "every NS name (" + text(a, "names") + ") is at " + text(a, "address") +
                    ": one server under several names, when it fails the domain fails "
                    "(RFC 2182 5)";
         }},
        {"NS_SHARED_ADDRESS",
         "ns-addresses",
         "Two or more NS names have one address: they are one server, not several.",
         {{"address", ArgType::Text, "the address"},
          {"names", ArgType::Text, "the NS names, comma-separated"}},
         "RFC 2182 §5",
         [](const Args& a) {
             return text(a, "names") + " share the address " + text(a, "address") +
                    ": they are one server, not several (RFC 2182 5)";
         }},
        {"NS_ADDRESSES_OK",
         "ns-addresses",
         "Each NS name has addresses of its own.",
         {{"names", ArgType::Number, "how many NS names have an address"},
          {"addresses", ArgType::Number, "how many distinct addresses they have"}},
         "RFC 2182 §5",
         [](const Args& a) {
             // Taken out of the expression because it picks the wording as well as the number:
             // "distinct" makes sense only for more than one address.
             const std::size_t n = count(a, "addresses");
             // Two names with an A and an AAAA address each give 2 names on 4 distinct addresses.
             // One address here implies one name, since several names on it would be
             // NS_ONE_ADDRESS. Names without an address are not in the count, which is made from
             // e.servers.
             return plural(count(a, "names"), "NS name") + " on " + std::to_string(n) +
                    (n == 1 ? " address" : " distinct addresses") + ", none shared";
         }},

        {"PARENT_SERVERS_NO_DELEGATION",
         "parent-consistency",
         "The parent's delegation could not be read, so its servers could not be compared.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             // The reason is e.parent_error. The judge returns at once when e.parent_ns is empty,
             // so no finding about a single server of the parent comes with this one.
             return "could not be determined \u2014 the parent's delegation could not be read: " +
                    text(a, "reason");
         }},
        {"PARENT_SERVER_NO_DELEGATION",
         "parent-consistency",
         "A server of the parent did not give the delegation: resolvers that ask it cannot find "
         "the zone's servers.",
         {{"server", ArgType::Text, "the server of the parent"},
          {"address", ArgType::Text, "its address"},
          {"parent", ArgType::Text, "the parent zone"},
          {"reason", ArgType::Text, "how it answered"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) {
             // The reason finishes the sentence after "it", so the judge has to pass a phrase that
             // starts with a verb, such as "answered SERVFAIL" or "gave no NS set". A server
             // reported here is left out of the comparison, and its failure also withholds
             // PARENT_SERVERS_AGREE.
             return "the server of " + text(a, "parent") + " " + server_text(a) +
                    " gave no delegation: it " + text(a, "reason");
         }},
        {"PARENT_NS_DIFFERS", "parent-consistency",
         "A server of the parent gives another NS set for the zone than most of the parent's "
         "servers: resolvers that ask it are sent elsewhere.",
         parent_differs("the NS names, comma-separated"), "RFC 1034 §4.2.2",
         [](const Args& a) {
             // The NS set is compared before the glue and the TTL, and the later two only when it
             // matches, so one server gets at most one of the three PARENT_..._DIFFERS findings.
             // The value is not empty: a reply without NS names was already reported as
             // PARENT_SERVER_NO_DELEGATION.
             return "the server of " + text(a, "parent") + " " + server_text(a) + " delegates to " +
                    text(a, "value") + "; " + others_give(a) + text(a, "others");
         }},
        {"PARENT_GLUE_DIFFERS", "parent-consistency",
         "A server of the parent gives other glue for the zone's NS names than most of the "
         "parent's servers.",
         parent_differs("each glued name with its addresses"), "RFC 1034 §4.2.1",
         [](const Args& a) {
             // The value lists only names that have glue, each with its addresses, and reads "no
             // glue" when none has. Reached only for a server whose NS set is the majority's, so
             // both sides list glue for the same names.
             return "the server of " + text(a, "parent") + " " + server_text(a) +
                    " gives the glue " + text(a, "value") + "; " + others_give(a) +
                    text(a, "others");
         }},
        {"PARENT_TTL_DIFFERS",
         "parent-consistency",
         "A server of the parent gives the same delegation as the others with another TTL: a "
         "difference in TTL only.",
         {{"server", ArgType::Text, "the server of the parent"},
          {"address", ArgType::Text, "its address"},
          {"parent", ArgType::Text, "the parent zone"},
          {"ttl", ArgType::Number, "the NS set's TTL there, in seconds"},
          {"others", ArgType::Number, "the TTL most servers of the parent give"},
          {"agreeing", ArgType::Number, "how many servers of the parent give that"}},
         "RFC 2181 §5.2",
         [](const Args& a) {
             // The TTLs are numbers but are read as text, since "s" needs no plural form. This
             // finding does not count as disagreement: the judge leaves its agree flag alone, so
             // PARENT_SERVERS_AGREE can be reported beside it.
             return "the server of " + text(a, "parent") + " " + server_text(a) +
                    " gives the delegation with TTL " + text(a, "ttl") + " s; " + others_give(a) +
                    text(a, "others") + " s: the records are the same, only the TTL differs";
         }},
        {"PARENT_SERVERS_AGREE",
         "parent-consistency",
         "Every server of the parent that gave the delegation gives the same NS set and glue.",
         {{"parent", ArgType::Text, "the parent zone"},
          {"count", ArgType::Number, "how many servers of the parent gave it"}},
         "RFC 1034 §4.2.2",
         [](const Args& a) {
             // The count is of the delegations compared. It equals the number of servers examined,
             // because one server that failed to give the delegation is enough to withhold this
             // message.
             return "every server of " + text(a, "parent") + " gives the same NS set and glue (" +
                    plural(count(a, "count"), "server") + ")";
         }},

        {"REFERRAL_SIZE_NO_DELEGATION",
         "referral-size",
         "The parent's delegation could not be read, so the referral's size neither.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             // Without the parent's NS names there is nothing to pack into a referral, so the
             // judge stops here before any size is worked out.
             return "could not be determined \u2014 the parent's delegation could not be read: " +
                    text(a, "reason");
         }},
        {"REFERRAL_OVER_512",
         "referral-size",
         "The parent's referral for the longest name in the zone, with the least glue a resolver "
         "needs (one A and one AAAA record, where every NS name of that family is under the "
         "parent), is over 512 octets: a resolver without EDNS gets no usable referral over UDP.",
         {{"size", ArgType::Number, "the referral's size, in octets"},
          {"names", ArgType::Number, "how many NS names it holds"},
          {"glue", ArgType::Number, "how many glue records it holds"}},
         "RFC 9471 §3",
         [](const Args& a) {
             // The size and the glue count are those of the least-glue referral, not the full one.
             // The glue is at most two records, one per address family, and can be zero when each
             // family has an NS name outside the parent zone. Exactly 512 octets still fits.
             return "the referral for the longest name in the zone, with " +
                    plural(count(a, "names"), "NS name") + " and the least glue (" +
                    plural(count(a, "glue"), "record") + "), is " + text(a, "size") +
                    " octets: over 512, truncated for resolvers without EDNS (RFC 9471 3)";
         }},
        {"REFERRAL_GLUE_OVER_512",
         "referral-size",
         "The parent's referral for the longest name in the zone fits 512 octets with the least "
         "glue, but not with all its in-domain glue: resolvers without EDNS get it truncated and "
         "ask again over TCP, which works.",
         {{"size", ArgType::Number, "the referral's size with all its glue, in octets"},
          {"names", ArgType::Number, "how many NS names it holds"},
          {"glue", ArgType::Number, "how many glue records it holds"},
          {"least", ArgType::Number, "its size with the least glue, in octets"}},
         "RFC 9471 §3",
         [](const Args& a) {
             // Example for z.test with ns1 to ns4, each with one A and one AAAA: 12 header + 255
             // name + 4 is 271; four NS records at 18 make 343; all glue adds 4 × (16 + 28),
             // giving 519. The least glue adds only 44, giving 387. So size is 519, least is 387
             // and glue is 8.
             return "the referral for the longest name in the zone is " + text(a, "least") +
                    " octets with the least glue, " + text(a, "size") + " with all " +
                    plural(count(a, "glue"), "glue record") +
                    ": resolvers without EDNS get it truncated and ask again over TCP "
                    "(RFC 9471 3)";
         }},
        {"REFERRAL_OVER_1232",
         "referral-size",
         "The parent's referral for the longest name in the zone, with all its in-domain glue, "
         "is over 1232 octets with EDNS: resolvers get it truncated and must ask again over TCP.",
         {{"size", ArgType::Number, "the referral's size without EDNS, in octets"},
          {"names", ArgType::Number, "how many NS names it holds"},
          {"glue", ArgType::Number, "how many glue records it holds"}},
         "RFC 9471 §3",
         [](const Args& a) {
             // The size shown leaves out the 11 octets of the OPT record, which the judge adds
             // before comparing. So 1221 passes (1232 in all) while 1222 is reported, although the
             // printed number is below 1232. This finding can come together with
             // REFERRAL_OVER_512, as the two are tested separately.
             return "the referral for the longest name in the zone, with " +
                    plural(count(a, "names"), "NS name") + " and " +
                    plural(count(a, "glue"), "glue record") + ", is " + text(a, "size") +
                    " octets: over 1232 with EDNS, truncated for every resolver (RFC 9471 3)";
         }},
        {"REFERRAL_SIZE_OK",
         "referral-size",
         "The parent's referral for the longest name in the zone, with all its in-domain glue, "
         "fits 512 octets.",
         {{"size", ArgType::Number, "the referral's size, in octets"},
          {"names", ArgType::Number, "how many NS names it holds"},
          {"glue", ArgType::Number, "how many glue records it holds"}},
         "RFC 9471 §3",
         [](const Args& a) {
             // The same z.test with three such name servers comes to 271 + 54 + 132 = 457 octets
             // and ends here. The judge gets to this message only after both warnings and the 512
             // test on the full size have passed.
             return "the referral for the longest name in the zone is " + text(a, "size") +
                    " octets with all its glue: it fits 512";
         }},

        {"NS_MATCH_NO_DELEGATION",
         "ns-match",
         "The parent's delegation could not be read, so the NS sets could not be compared.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             // Tested before the zone's own NS set, so when both sides are unreadable this is the
             // one reported.
             return "could not be determined \u2014 the parent's delegation could not be read: " +
                    text(a, "reason");
         }},
        {"NS_MATCH_NO_ZONE_NS",
         "ns-match",
         "No server of the zone gave the zone's own NS set.",
         {{"domain", ArgType::Text, "the domain"}},
         "",
         [](const Args& a) {
             // The parent's set is known at this point; only the zone's side is empty. Reporting
             // it apart keeps every parent name from being listed as NS_ONLY_AT_PARENT merely
             // because no server of the zone gave a set.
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
             // One finding holds all the names missing on the other side. With ns1 and ns2 at the
             // parent and ns2 and ns3 in the zone, ns1 is named here and ns3 in NS_ONLY_IN_ZONE;
             // both are then reported.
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
             // The difference taken the other way round from NS_ONLY_AT_PARENT. Either of the two
             // is enough to withhold NS_MATCH.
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
             // The count comes from the zone's own list; the parent's holds the same names, since
             // neither difference left any.
             return "the delegation at " + text(a, "parent") + " and the zone give the same " +
                    plural(count(a, "count"), "name server");
         }},

        {"GLUE_NO_DELEGATION",
         "glue",
         "The parent's delegation could not be read, so its glue neither.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             // The glue is judged name by name over e.parent_ns, so with no names there this
             // replaces both GLUE_OK and GLUE_NOT_NEEDED.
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
             // Only names at or below the domain get this: their address is held by the very
             // servers a resolver is trying to reach. A name outside the domain without glue is
             // passed over, because it can be resolved through its own zone.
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
             // The two address sets are compared whole, so one extra address on either side is
             // enough. The comparison is made only when the zone gave at least one address for the
             // name, so neither list is printed empty because of a missing answer from the zone.
             return "the glue for " + text(a, "name") + " at the parent is " + text(a, "glue") +
                    ", the zone gives " + text(a, "zone");
         }},
        {"GLUE_SIBLING_DIFFERS",
         "glue",
         "The glue at the parent for a name server in a sibling zone (another zone under the same "
         "parent) is not the addresses the name has.",
         {{"name", ArgType::Text, "the name server"},
          {"glue", ArgType::Text, "the parent's addresses, comma-separated"},
          {"real", ArgType::Text, "the addresses the resolvers give, comma-separated"}},
         "RFC 9471 §2.2",
         [](const Args& a) {
             // When the lookups succeeded but found nothing, the judge passes "no address" as the
             // real value, so the sentence still reads properly. Names whose lookups failed do not
             // get this far, as an incomplete set would look like a difference.
             return "the glue for " + text(a, "name") + ", a name in a sibling zone, at the " +
                    "parent is " + text(a, "glue") + ", the name has " + text(a, "real");
         }},
        {"GLUE_OK",
         "glue",
         "Every name server inside the zone has glue at the parent, equal to the zone's own "
         "addresses.",
         {},
         "RFC 1034 §4.2.1",
         [](const Args&) {
             // Needs at least one name inside the zone and no glue finding at all. A
             // GLUE_SIBLING_DIFFERS for some other name withholds it too, because sibling_glue
             // clears the same flag.
             return std::string("every name server inside the zone has glue at the parent, "
                                "equal to the zone's own addresses");
         }},
        {"GLUE_NOT_NEEDED",
         "glue",
         "No name server is inside the zone: no glue is needed.",
         {},
         "RFC 1034 §4.2.1",
         [](const Args&) {
             // Chosen over GLUE_OK when no name of the parent's set is at or below the domain.
             // Sibling glue may still have been compared, and a difference there withholds this
             // message as well.
             return std::string("no name server is inside the zone: no glue is needed");
         }},

        {"NS_ALIAS",
         "ns-alias",
         "An NS name is an alias (a CNAME); NS records must name a host.",
         {{"name", ArgType::Text, "the NS name"}, {"target", ArgType::Text, "the alias's target"}},
         "RFC 2181 §10.3",
         [](const Args& a) {
             // Only the first target is named if there are several. It comes from the lookups,
             // with trailing dots stripped, or from what the zone's servers say of the name.
             return "the NS name " + text(a, "name") + " is an alias (CNAME to " +
                    text(a, "target") + "); NS records must name a host (RFC 2181 10.3)";
         }},
        {"NS_ADDRESS_UNKNOWN",
         "ns-alias",
         "The addresses of an NS name could not be looked up.",
         {{"name", ArgType::Text, "the NS name"}, {"reason", ArgType::Text, "what failed"}},
         "",
         [](const Args& a) {
             // Reported once for each message in the name's failed list, so one name can appear
             // more than once with different reasons. Each also withholds NS_HOSTS_OK, since an
             // unknown address is no proof of a good one.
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
             // Tested only when the IPv4 finding was not given, so ns-diversity reports one
             // finding at most. A lone IPv6 address does not count as one shared network.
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
    // The same vector is returned on each call and is const from here on, so references to its
    // entries stay valid for the life of the process.
    return family;
}

// Hands the family to the registrar during static initialisation. Since specs() builds its table
// on first use, it does not matter whether this line or a call to spec() from another source file
// runs first.
const findings::Registrar registrar(specs());

} // namespace

// How the judges reach the table: they pass the tag as a literal, which has to match an entry's
// first field. A new finding therefore needs its entry in specs() along with the judge's call,
// with the same argument names in both.
const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::delegation

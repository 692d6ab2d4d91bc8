// The zone family's tags: the SOA every server serves (its serial, its
// timers, its primary, how many there are), the MX set and the aliases in
// the zone.

#include "dns/health/zone/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::zone {

namespace {

using findings::ArgSpec;
using findings::ArgType;

// An SOA timer outside its range: "refresh 60 s is outside 1200 to 43200 s
// (source)".
TagSpec timer(const char* tag, const char* field, const char* rfc, const char* source) {
    const std::string name = field;
    const std::string why = source;
    return {tag,
            "soa-timers",
            "The SOA's " + name + " timer is outside the range the profile allows (soa." + name +
                ".min to soa." + name + ".max).",
            {{"value", ArgType::Number, "the timer, in seconds"},
             {"min", ArgType::Number, "the lowest in range"},
             {"max", ArgType::Number, "the highest in range"}},
            rfc,
            [name, why](const Args& a) {
                return name + " " + text(a, "value") + " s is outside " + text(a, "min") + " to " +
                       text(a, "max") + " s (" + why + ")";
            }};
}

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"SERIAL_UNKNOWN",
         "serials",
         "No server gave the zone's SOA: its serial is unknown.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server gave the SOA");
         }},
        {"SERIAL_BEHIND",
         "serials",
         "A name server serves an older serial than the newest one served: it has not caught up "
         "with the primary.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"serial", ArgType::Number, "the serial it serves"},
          {"behind", ArgType::Number, "how far behind, in serial arithmetic"},
          {"newest", ArgType::Number, "the newest serial served"}},
         "RFC 1982 §3",
         [](const Args& a) {
             return server_text(a) + " serves serial " + text(a, "serial") + ", " +
                    text(a, "behind") + " behind " + text(a, "newest");
         }},
        {"SERIALS_AGREE",
         "serials",
         "Every name server serves the same serial.",
         {{"serial", ArgType::Number, "the serial"}},
         "RFC 1982 §3",
         [](const Args& a) { return "every server serves serial " + text(a, "serial"); }},

        {"SOA_TIMERS_UNKNOWN",
         "soa-timers",
         "No server gave the zone's SOA: its timers are unknown.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server gave the SOA");
         }},
        timer("SOA_REFRESH_RANGE", "refresh", "RFC 1912 §2.2",
              "RFC 1912 2.2: 20 minutes to 12 hours"),
        timer("SOA_RETRY_RANGE", "retry", "RFC 1912 §2.2",
              "RFC 1912 2.2: a fraction of refresh, 2 minutes to 2 hours"),
        timer("SOA_EXPIRE_RANGE", "expire", "RFC 1912 §2.2", "RFC 1912 2.2: 2 to 4 weeks"),
        timer("SOA_MINIMUM_RANGE", "minimum", "RFC 2308 §5",
              "RFC 2308 5: negative caching, 5 minutes to 1 day"),
        {"SOA_RETRY_NOT_BELOW_REFRESH",
         "soa-timers",
         "The SOA's retry is not below its refresh: a secondary whose refresh failed waits as "
         "long as a whole refresh before trying again.",
         {{"retry", ArgType::Number, "the retry timer, in seconds"},
          {"refresh", ArgType::Number, "the refresh timer, in seconds"}},
         "RFC 1912 §2.2",
         [](const Args& a) {
             return "retry " + text(a, "retry") + " s is not below refresh " + text(a, "refresh") +
                    " s (RFC 1912 2.2: retry is a fraction of refresh)";
         }},
        {"SOA_EXPIRE_NOT_ABOVE_REFRESH",
         "soa-timers",
         "The SOA's expire is not above its refresh: a secondary drops the zone before its next "
         "refresh.",
         {{"expire", ArgType::Number, "the expire timer, in seconds"},
          {"refresh", ArgType::Number, "the refresh timer, in seconds"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "expire " + text(a, "expire") + " s is not above refresh " +
                    text(a, "refresh") + " s: a secondary drops the zone before it refreshes";
         }},
        {"SOA_TIMERS_OK",
         "soa-timers",
         "The SOA's refresh, retry, expire and minimum are in range.",
         {},
         "RFC 1912 §2.2",
         [](const Args&) {
             return std::string("refresh, retry, expire and minimum are in range");
         }},

        {"SOA_MNAME_UNKNOWN",
         "soa-mname",
         "No server gave the zone's SOA: its primary is unknown.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server gave the SOA");
         }},
        {"SOA_MNAME_DOT",
         "soa-mname",
         "The SOA names no primary (MNAME \".\").",
         {{"server", ArgType::Text, "the server whose SOA it is"},
          {"address", ArgType::Text, "its address"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "the SOA " + server_text(a) + " serves names no primary (MNAME \".\")";
         }},
        {"SOA_MNAME_LOCALHOST",
         "soa-mname",
         "The primary the SOA names (MNAME) is localhost, which is every reader's own host.",
         {{"server", ArgType::Text, "the server whose SOA it is"},
          {"address", ArgType::Text, "its address"},
          {"mname", ArgType::Text, "the primary"}},
         "RFC 6761 §6.3",
         [](const Args& a) {
             return "the SOA " + server_text(a) + " serves names the primary " + text(a, "mname") +
                    ", every reader's own host (RFC 6761 6.3)";
         }},
        {"SOA_MNAME_AUTHORITATIVE",
         "soa-mname",
         "The primary the SOA names (MNAME) is one of the zone's name servers, and every address "
         "of it answers the SOA authoritatively.",
         {{"mname", ArgType::Text, "the primary"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "the SOA's primary " + text(a, "mname") +
                    " is a name server of the zone and answers with the AA bit";
         }},
        {"SOA_MNAME_HIDDEN",
         "soa-mname",
         "The primary the SOA names (MNAME) is none of the zone's name servers: a hidden primary, "
         "which is common.",
         {{"mname", ArgType::Text, "the primary"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "the SOA's primary " + text(a, "mname") +
                    " is none of the zone's name servers: a hidden primary";
         }},
        {"SOA_MNAME_NOT_AUTHORITATIVE",
         "soa-mname",
         "The primary the SOA names (MNAME) is one of the zone's name servers, but an address of "
         "it does not answer the SOA authoritatively.",
         {{"server", ArgType::Text, "the primary"},
          {"address", ArgType::Text, "its address"},
          {"reason", ArgType::Text,
           "how it answered: \"did not answer\", \"answered REFUSED\", ..."}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "the SOA's primary " + server_text(a) + " is a name server of the zone but " +
                    text(a, "reason");
         }},
        {"SOA_MNAME_NO_ADDRESS",
         "soa-mname",
         "The primary the SOA names (MNAME) is one of the zone's NS names but has no address.",
         {{"mname", ArgType::Text, "the primary"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             return "the SOA's primary " + text(a, "mname") +
                    " is a name server of the zone but has no address";
         }},

        {"SOA_COUNT_UNKNOWN",
         "soa-count",
         "No server gave the zone's SOA: how many SOA records it has is unknown.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server gave the SOA");
         }},
        {"SOA_SEVERAL",
         "soa-count",
         "A name server answers the zone's SOA with more than one SOA record; a zone has exactly "
         "one.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"count", ArgType::Number, "how many SOA records it gave"}},
         "RFC 2181 §6.1",
         [](const Args& a) {
             return server_text(a) + " answers " + text(a, "count") +
                    " SOA records for the zone; a zone has exactly one (RFC 2181 6.1)";
         }},
        {"SOA_SINGLE",
         "soa-count",
         "Every name server answers the zone's SOA with exactly one SOA record.",
         {},
         "RFC 2181 §6.1",
         [](const Args&) { return std::string("every server answers exactly one SOA record"); }},

        {"MX_UNKNOWN",
         "mx",
         "No server answered for the zone's MX set.",
         {},
         "",
         [](const Args&) {
             return std::string("could not be determined \u2014 no server answered for the MX set");
         }},
        {"MX_NONE",
         "mx",
         "The zone has no MX set: mail for it goes to the apex's own address, if it has one.",
         {{"server", ArgType::Text, "the name server that answered"},
          {"address", ArgType::Text, "its address"}},
         "RFC 5321 §5.1",
         [](const Args& a) {
             return "no MX set (per " + server_text(a) +
                    "): mail goes to the apex's own address, if any (RFC 5321 5.1); a null MX "
                    "says the zone takes none (RFC 7505)";
         }},
        {"MX_NULL",
         "mx",
         "The zone's MX set is a null MX (\"0 .\"): it says the zone accepts no mail.",
         {{"server", ArgType::Text, "the name server that answered"},
          {"address", ArgType::Text, "its address"}},
         "RFC 7505 §3",
         [](const Args& a) {
             return "a null MX (per " + server_text(a) + "): the zone accepts no mail";
         }},
        {"MX_NULL_WITH_OTHERS",
         "mx",
         "The zone's MX set holds a null MX beside other MX records; a null MX must stand alone.",
         {{"server", ArgType::Text, "the name server that answered"},
          {"address", ArgType::Text, "its address"},
          {"count", ArgType::Number, "how many other MX records"}},
         "RFC 7505 §3",
         [](const Args& a) {
             return "the MX set " + server_text(a) + " serves holds a null MX beside " +
                    plural(count(a, "count"), "other record") +
                    "; a null MX must stand alone (RFC 7505 3)";
         }},
        {"MX_NULL_PREFERENCE",
         "mx",
         "The zone's null MX has a preference other than 0.",
         {{"server", ArgType::Text, "the name server that answered"},
          {"address", ArgType::Text, "its address"},
          {"preference", ArgType::Text, "its preference"}},
         "RFC 7505 §3",
         [](const Args& a) {
             return "the null MX " + server_text(a) + " serves has preference " +
                    text(a, "preference") + "; a null MX is \"0 .\" (RFC 7505 3)";
         }},
        {"MX_TARGET_UNKNOWN",
         "mx",
         "No answer said whether a host the MX set names has an address.",
         {{"host", ArgType::Text, "the MX target"}},
         "",
         [](const Args& a) {
             return "whether the MX target " + text(a, "host") +
                    " has an address could not be determined \u2014 no answer";
         }},
        {"MX_TARGET_NO_ADDRESS",
         "mx",
         "A host the MX set names has no address (A or AAAA); the other hosts take the mail.",
         {{"host", ArgType::Text, "the MX target"}},
         "RFC 5321 §5.1",
         [](const Args& a) {
             return "the MX target " + text(a, "host") +
                    " has no address (A or AAAA): mail for it goes to the other hosts";
         }},
        {"MX_NO_TARGET_HAS_ADDRESS",
         "mx",
         "No host the MX set names has an address (A or AAAA): mail to the zone can't be "
         "delivered.",
         {{"host", ArgType::Text, "the MX target"}},
         "RFC 5321 §5.1",
         [](const Args& a) {
             return "the MX target " + text(a, "host") +
                    " has no address (A or AAAA), nor does any other: mail can't be delivered";
         }},
        {"MX_OK",
         "mx",
         "Every host the MX set names has an address.",
         {{"count", ArgType::Number, "how many hosts"}},
         "RFC 5321 §5.1",
         [](const Args& a) {
             return count(a, "count") == 1
                        ? std::string("the MX host has an address")
                        : "every one of the " + text(a, "count") + " MX hosts has an address";
         }},

        {"ZONE_ALIASES_UNKNOWN",
         "cname",
         "No server answered for the zone's own names.",
         {},
         "",
         [](const Args&) {
             return std::string(
                 "could not be determined \u2014 no server answered for the zone's own names");
         }},
        {"APEX_CNAME",
         "cname",
         "The zone's apex is an alias (a CNAME): no other record may stand beside it.",
         {{"domain", ArgType::Text, "the zone"}, {"target", ArgType::Text, "the alias's target"}},
         "RFC 1034 §3.6.2",
         [](const Args& a) {
             return "the apex " + text(a, "domain") + " is an alias (CNAME to " +
                    text(a, "target") + "): no other record may stand beside it (RFC 1034 3.6.2)";
         }},
        {"MX_CNAME",
         "cname",
         "A host the MX set names is an alias; MX records must name a host.",
         {{"host", ArgType::Text, "the MX target"}},
         "RFC 2181 §10.3",
         [](const Args& a) {
             return "the MX target " + text(a, "host") +
                    " is an alias; MX records must name a host (RFC 2181 10.3)";
         }},
        {"ZONE_ALIASES_OK",
         "cname",
         "No alias at the apex or behind an MX record.",
         {},
         "RFC 2181 §10.3",
         [](const Args&) { return std::string("no alias at the apex or behind an MX record"); }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::zone

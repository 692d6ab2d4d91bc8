// The zone family's tags: the SOA every server serves (its serial, its
// timers) and the aliases in the zone.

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

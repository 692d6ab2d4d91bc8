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
    static const std::vector<TagSpec> family = {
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

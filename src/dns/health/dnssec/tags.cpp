// The DNSSEC family's tags: the DS set at the parent against the keys the
// zone publishes.

#include "dns/health/dnssec/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

using findings::ArgType;

std::string undetermined(const std::string& why) {
    return "could not be determined \u2014 " + why;
}

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"PARENT_DS_NO_DELEGATION",
         "ds-match",
         "The parent's delegation could not be read, so its DS set could not be compared.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             return undetermined("the parent's delegation could not be read: " + text(a, "reason"));
         }},
        {"PARENT_DS_UNKNOWN",
         "ds-match",
         "A server of the parent did not give the DS set.",
         {},
         "",
         [](const Args&) {
             return undetermined("a server of the parent did not give the DS set");
         }},
        {"PARENT_DS_NONE",
         "ds-match",
         "The parent has no DS record for the zone: it is not signed, or not secured by its "
         "parent.",
         {},
         "RFC 4035 §5.2",
         [](const Args&) {
             return std::string("no DS record at the parent: the zone is not signed, or not "
                                "secured by its parent");
         }},
        {"PARENT_DS_CHAIN_NOT_WALKED",
         "ds-match",
         "The chain of trust was not walked.",
         {},
         "",
         [](const Args&) { return undetermined("the chain of trust was not walked"); }},
        {"PARENT_DS_MISMATCH",
         "ds-match",
         "A DS at the parent matches no DNSKEY the zone publishes (the chain stays valid by "
         "another DS).",
         {{"key_tag", ArgType::Number, "the DS's key tag"},
          {"algorithm", ArgType::Number, "its algorithm number"},
          {"domain", ArgType::Text, "the zone"}},
         "RFC 4035 §5.2",
         [](const Args& a) {
             return "the DS with key tag " + text(a, "key_tag") + " (algorithm " +
                    text(a, "algorithm") + ") at the parent matches no DNSKEY " +
                    text(a, "domain") + " publishes";
         }},
        {"PARENT_DS_MISMATCH_BOGUS",
         "ds-match",
         "A DS at the parent matches no DNSKEY the zone publishes, and no other DS saves the "
         "chain: validating resolvers reject the zone.",
         {{"key_tag", ArgType::Number, "the DS's key tag"},
          {"algorithm", ArgType::Number, "its algorithm number"},
          {"domain", ArgType::Text, "the zone"}},
         "RFC 4035 §5.2",
         [](const Args& a) {
             return "the DS with key tag " + text(a, "key_tag") + " (algorithm " +
                    text(a, "algorithm") + ") at the parent matches no DNSKEY " +
                    text(a, "domain") +
                    " publishes: validating resolvers reject the zone (RFC 4035 5.2)";
         }},
        {"PARENT_DS_KEYS_UNREACHED",
         "ds-match",
         "The chain of trust did not reach the zone's keys, so the DS set could not be compared.",
         {{"detail", ArgType::Text, "where and why the chain stopped"}},
         "",
         [](const Args& a) {
             return undetermined("the chain of trust did not reach the zone's keys: " +
                                 text(a, "detail"));
         }},
        {"PARENT_DS_MATCH",
         "ds-match",
         "Every DS at the parent matches a DNSKEY the zone publishes.",
         {},
         "RFC 4035 §5.2",
         [](const Args&) {
             return std::string("every DS at the parent matches a DNSKEY the zone publishes");
         }},
        {"PARENT_DS_MATCH_CHAIN_BOGUS",
         "ds-match",
         "Every DS at the parent matches a DNSKEY the zone publishes, but the chain of trust is "
         "bogus all the same (an expired or failing signature, say): validating resolvers "
         "reject the zone.",
         {{"reason", ArgType::Text, "why the chain's validation calls it bogus"}},
         "RFC 4035 §5",
         [](const Args& a) {
             return "every DS at the parent matches a DNSKEY, but the chain of trust is bogus: " +
                    text(a, "reason") + "; validating resolvers reject the zone (RFC 4035 5)";
         }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::dnssec_checks

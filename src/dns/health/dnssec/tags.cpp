// The DNSSEC family's tags: the DS set at the parent against the keys the
// zone publishes.

#include "dns/health/dnssec/tags.h"

#include <functional>
#include <utility>

#include "dns/health/judge.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

using findings::ArgType;

// Gives the verdicts that reached no answer one common opening, so they read alike in a report.
// Callers pass only the reason, in lower case and with no closing stop: "the chain of trust was
// not walked" becomes "could not be determined", an em dash, then that reason.
std::string undetermined(const std::string& why) {
    // The dash is written as an escape, so it does not depend on the encoding the source is read
    // in. The concatenation works because why is a std::string; two bare literals could not be
    // joined with +.
    return "could not be determined \u2014 " + why;
}

// A finding about one key the zone publishes.
TagSpec key_tag(const char* tag, const char* summary, const char* rfc,
                std::function<std::string(const Args&)> words) {
    // The values go in field order: tag, check, summary, arguments, reference, words. The check is
    // fixed, so this helper suits only tags of dnssec-algorithms. The words may read these four
    // arguments and no others, unless the caller adds more to the result, as rsa_size does.
    return {tag,
            "dnssec-algorithms",
            summary,
            {{"key_tag", ArgType::Number, "the key's tag"},
             {"algorithm", ArgType::Number, "its algorithm number"},
             {"name", ArgType::Text, "the algorithm's mnemonic, or \"unassigned\""},
             {"served_by", ArgType::Text, "\"every server\", or the servers that serve the key"}},
            rfc,
            std::move(words)};
}

// Builds on key_tag and then widens its result, since an RSA size finding needs two arguments the
// other key findings lack. Both size tags share one sentence: they differ in tag, summary and the
// profile limit that the caller passes as min, so a change to the wording here changes both.
TagSpec rsa_size(const char* tag, const char* summary) {
    // The lambda is only stored here and runs when a finding is put into words, so it may read
    // bits and min although they are declared further down. With key 12345, algorithm 8, 1024 bits
    // and a limit of 2048 it gives "RSA key 12345 (algorithm 8) has 1024 bits, below 2048 (every
    // server)". The name argument stays declared but is not worded, as "RSA" already says it.
    TagSpec out = key_tag(tag, summary, "RFC 8624 §3.1", [](const Args& a) {
        return "RSA key " + text(a, "key_tag") + " (algorithm " + text(a, "algorithm") + ") has " +
               text(a, "bits") + " bits, below " + text(a, "min") + " (" + text(a, "served_by") +
               ")";
    });
    // Appended behind key_tag's four, so the declared order becomes key_tag, algorithm, name,
    // served_by, bits, min. Leaving out either of these two lines would have the words read an
    // argument the spec does not declare.
    out.args.push_back({"bits", ArgType::Number, "the key's modulus, in bits"});
    out.args.push_back({"min", ArgType::Number, "the profile's size it falls below"});
    return out;
}

// A finding about the DS records of one key at the parent.
TagSpec ds_digest(const char* tag, const char* summary, std::vector<findings::ArgSpec> extra,
                  std::function<std::string(const Args&)> words) {
    // A named vector rather than a braced list in the return, because extra still has to be joined
    // to it. There is no served_by among these: the records are the parent's, not something the
    // zone's servers each give.
    std::vector<findings::ArgSpec> args = {
        {"key_tag", ArgType::Number, "the key tag the DS records name"},
        {"algorithm", ArgType::Number, "their algorithm number"}};
    // Two of the three callers pass an empty list, for which the insert adds nothing and the two
    // common arguments remain. DS_DIGEST_UNKNOWN_ONLY passes one, so its digest_types comes third,
    // after key_tag and algorithm.
    args.insert(args.end(), extra.begin(), extra.end());
    // Both args and words are this function's own copies, so moving them out is fine as long as
    // nothing reads them afterwards. The check and the reference are fixed here, which ties the
    // helper to digest findings of dnssec-algorithms.
    return {tag, "dnssec-algorithms", summary, std::move(args), "RFC 8624 §3.3", std::move(words)};
}

// The arguments a finding that every server may give alike ends with.
findings::ArgSpec served_by_arg() {
    // Makes a new ArgSpec at each call, so an entry can place it straight into its braced list. As
    // a function it also needs no initialization of its own before specs() runs, which happens
    // during static initialization through registrar below. The description is shared: a tag that
    // needs another wording must spell the argument out, as the NSEC3 entries do.
    return {"served_by", ArgType::Text, "\"every server\", or the servers that give it"};
}

// Builds the table at the first call and returns the same vector from then on; the language makes
// that first initialization happen once even if threads race for it. Entries are grouped by the
// check in their second field. When adding one, declare each argument its words read, under the
// same spelling, since the names are plain strings the compiler does not compare. The reference
// field writes sections with the § sign, the words write them bare, as in "RFC 4035 5.2".
const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"PARENT_DS_NO_DELEGATION",
         "ds-match",
         "The parent's delegation could not be read, so its DS set could not be compared.",
         {{"reason", ArgType::Text, "why"}},
         "",
         [](const Args& a) {
             // The reason is appended after a colon, so it should read as the tail of a sentence.
             // This covers a failure before the DS question; PARENT_DS_UNKNOWN below covers a
             // parent server that did not give the set.
             return undetermined("the parent's delegation could not be read: " + text(a, "reason"));
         }},
        {"PARENT_DS_UNKNOWN",
         "ds-match",
         "A server of the parent did not give the DS set.",
         {},
         "",
         [](const Args&) {
             // One silent server of the parent leaves the set unknown, which must stay apart from
             // PARENT_DS_NONE: no answer is not proof that there is no DS record.
             return undetermined("a server of the parent did not give the DS set");
         }},
        {"PARENT_DS_NONE",
         "ds-match",
         "The parent has no DS record for the zone: it is not signed, or not secured by its "
         "parent.",
         {},
         "RFC 4035 §5.2",
         [](const Args&) {
             // Names both possibilities because the parent's side cannot tell them apart: a zone
             // may publish keys and signatures while its parent holds no DS, and resolvers then
             // treat it as insecure, not as bogus.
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
             // For a DS with tag 12345 and algorithm 13 this reads "the DS with key tag 12345
             // (algorithm 13) at the parent matches no DNSKEY example.com publishes". It states no
             // harm, since another DS keeps the chain valid. A stale DS left from a key rollover
             // is a usual case.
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
             // Opens with the same words as PARENT_DS_MISMATCH and adds the consequence, which
             // holds only when no other DS carries the chain. The caller makes that choice by
             // picking the tag, so keep the shared part of the two sentences in step.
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
             // The comparison needs the zone's own keys. When the chain stops above them, a DS can
             // be called neither matching nor mismatched, so detail carries the place and cause of
             // the stop instead of a key tag.
             return undetermined("the chain of trust did not reach the zone's keys: " +
                                 text(a, "detail"));
         }},
        {"PARENT_DS_MATCH",
         "ds-match",
         "Every DS at the parent matches a DNSKEY the zone publishes.",
         {},
         "RFC 4035 §5.2",
         [](const Args&) {
             // Speaks of the match alone. When the match holds but validation still fails, the tag
             // for it is PARENT_DS_MATCH_CHAIN_BOGUS, so this sentence should not grow into a
             // claim about the whole chain.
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
             // A matching DS shows only that the parent points at the right key; the signatures
             // made with that key can still fail. The reason is followed by a semicolon and more
             // text, so it should come without a closing stop.
             return "every DS at the parent matches a DNSKEY, but the chain of trust is bogus: " +
                    text(a, "reason") + "; validating resolvers reject the zone (RFC 4035 5)";
         }},

        {"DNSSEC_ALGORITHMS_UNKNOWN",
         "dnssec-algorithms",
         "No server answered the question for the zone's DNSKEY set, and the parent has no DS "
         "set: the algorithms are unknown.",
         {},
         "",
         [](const Args&) { return undetermined("no server answered for the zone's DNSKEY set"); }},
        {"DNSSEC_ALGORITHMS_UNSIGNED",
         "dnssec-algorithms",
         "The zone publishes no DNSKEY and the parent has no DS for it: nothing to judge.",
         {},
         "RFC 8624 §3",
         [](const Args&) {
             // Needs both halves: with no DNSKEY but a DS at the parent the zone would be broken,
             // not unsigned. SIGNING_UNSIGNED uses the same sentence for its own check, so the two
             // should be changed together.
             return std::string("the zone publishes no DNSKEY and the parent no DS: not signed");
         }},
        key_tag("DNSKEY_ALGORITHM_PROHIBITED",
                "A key the zone publishes uses an algorithm RFC 8624 says MUST NOT be used for "
                "signing (RSAMD5, DSA, DSA-NSEC3-SHA1, ECC-GOST).",
                "RFC 8624 §3.1",
                [](const Args& a) {
                    // With key 12345, algorithm 1 and name RSAMD5 this gives "key 12345 uses
                    // algorithm 1 (RSAMD5), which must not be used for signing (every server; RFC
                    // 8624 3.1)". The servers and the reference share the last pair of brackets,
                    // so served_by should hold no closing punctuation.
                    return "key " + text(a, "key_tag") + " uses algorithm " + text(a, "algorithm") +
                           " (" + text(a, "name") + "), which must not be used for signing (" +
                           text(a, "served_by") + "; RFC 8624 3.1)";
                }),
        key_tag("DNSKEY_ALGORITHM_NOT_RECOMMENDED",
                "A key the zone publishes uses an algorithm RFC 8624 does not recommend for "
                "signing (RSASHA1, RSASHA1-NSEC3-SHA1, RSASHA512).",
                "RFC 8624 §3.1",
                [](const Args& a) {
                    // Weaker than the sentence above on purpose of the rule it cites: these
                    // algorithms still validate, they are only advised against for new signatures.
                    // Key 12345 with algorithm 10 reads "uses algorithm 10 (RSASHA512), not
                    // recommended for signing".
                    return "key " + text(a, "key_tag") + " uses algorithm " + text(a, "algorithm") +
                           " (" + text(a, "name") + "), not recommended for signing (" +
                           text(a, "served_by") + "; RFC 8624 3.1)";
                }),
        key_tag("DNSKEY_ALGORITHM_UNKNOWN",
                "A key the zone publishes uses an unassigned or private algorithm: validators "
                "that do not know it treat the zone as unsigned.",
                "RFC 4035 §5.2",
                [](const Args& a) {
                    // Leaves out the name that key_tag declares, because for an unassigned number
                    // it would only say "unassigned". The number is what an operator can look up.
                    return "key " + text(a, "key_tag") + " uses algorithm " + text(a, "algorithm") +
                           ", which validators do not know (" + text(a, "served_by") + ")";
                }),
        rsa_size("DNSKEY_RSA_SHORT",
                 "An RSA key the zone publishes is shorter than the profile's minimum "
                 "(dnssec.rsa.min_bits)."),
        rsa_size("DNSKEY_RSA_TOO_SHORT",
                 "An RSA key the zone publishes is shorter than the profile's lowest acceptable "
                 "size (dnssec.rsa.fail_bits): it can be factored."),
        ds_digest("DS_DIGEST_GOST",
                  "A DS at the parent uses the GOST digest (type 3), which RFC 8624 says MUST NOT "
                  "be used for delegating.",
                  {},
                  [](const Args& a) {
                      // Depends on the digest type alone: a GOST record is named even if the same
                      // key has a better digest beside it. The two tags after this one apply only
                      // when no better digest is there.
                      return "the DS for key " + text(a, "key_tag") + " (algorithm " +
                             text(a, "algorithm") +
                             ") at the parent uses the GOST digest (type 3), which must not be "
                             "used (RFC 8624 3.3)";
                  }),
        ds_digest("DS_DIGEST_SHA1_ONLY",
                  "A key's only DS digests at the parent are SHA-1 (type 1), which RFC 8624 says "
                  "MUST NOT be used for delegating; a SHA-256 digest beside it is fine.",
                  {},
                  [](const Args& a) {
                      // The word "only" carries the condition. A key with digests of types 1 and 2
                      // does not fit this tag, since a validator can use the SHA-256 one; a key
                      // with type 1 alone does. The advice is to add a record, which can be done
                      // without removing the old one first.
                      return "the DS for key " + text(a, "key_tag") + " (algorithm " +
                             text(a, "algorithm") +
                             ") at the parent has only a SHA-1 digest; add a SHA-256 one (RFC "
                             "8624 3.3)";
                  }),
        ds_digest("DS_DIGEST_UNKNOWN_ONLY",
                  "A key's DS records at the parent use only digest types validators may not "
                  "know; one of SHA-256 or SHA-384 beside them is enough.",
                  {{"digest_types", ArgType::Text, "the digest types, as numbers"}},
                  [](const Args& a) {
                      // digest_types is text because one key may have several such records. The
                      // sentence keeps the singular "digest type" whatever the list holds, so a
                      // value of "200" and a longer list both follow the same words.
                      return "the DS for key " + text(a, "key_tag") + " (algorithm " +
                             text(a, "algorithm") + ") at the parent uses only digest type " +
                             text(a, "digest_types") + "; add a SHA-256 one (RFC 8624 3.3)";
                  }),
        {"DNSSEC_ALGORITHMS_OK",
         "dnssec-algorithms",
         "Every key uses an algorithm RFC 8624 recommends, every RSA key is of the profile's "
         "size, and every key's DS has a recommended digest.",
         {{"algorithms", ArgType::Text, "the algorithms in use: \"13 (ECDSAP256SHA256)\""}},
         "RFC 8624 §3",
         [](const Args& a) {
             // The algorithms come with their mnemonics already in them, so no brackets are added
             // here: "13 (ECDSAP256SHA256)" gives "the keys use algorithm 13 (ECDSAP256SHA256),
             // every DS a recommended digest (RFC 8624 3)".
             return "the keys use algorithm " + text(a, "algorithms") +
                    ", every DS a recommended digest (RFC 8624 3)";
         }},

        {"NSEC3_PARAMS_UNKNOWN",
         "nsec3-params",
         "No server answered the question for the zone's NSEC3PARAM set.",
         {},
         "",
         [](const Args&) {
             // No answer differs from an answer without the record: the latter is NSEC3_NOT_USED,
             // which is a statement about the zone, while this one says nothing of it.
             return undetermined("no server answered for the zone's NSEC3PARAM set");
         }},
        {"NSEC3_NOT_USED",
         "nsec3-params",
         "No server publishes an NSEC3PARAM set: the zone denies names with NSEC, or is not "
         "signed.",
         {},
         "RFC 5155 §4",
         [](const Args&) {
             // The absence of NSEC3PARAM fits two kinds of zone, an unsigned one and one signed
             // with NSEC, and this set alone does not tell which, so both are named.
             return std::string("no NSEC3PARAM: the zone is not signed, or denies with NSEC");
         }},
        {"NSEC3PARAM_MISSING",
         "nsec3-params",
         "A server publishes no NSEC3PARAM set while others do: it serves another version of "
         "the zone, or an unsigned one.",
         {{"server", ArgType::Text, "the name server"}, {"address", ArgType::Text, "its address"}},
         "RFC 5155 §4",
         [](const Args& a) {
             // A comparison between servers, so it makes sense only if at least one other server
             // publishes the set; if none does, the tag is NSEC3_NOT_USED.
             return server_text(a) + " publishes no NSEC3PARAM while the other servers do";
         }},
        {"NSEC3PARAM_INVALID",
         "nsec3-params",
         "An NSEC3PARAM record does not read as hash algorithm, flags, iterations and salt.",
         {{"record", ArgType::Text, "the record's data"},
          {"served_by", ArgType::Text, "\"every server\", or the servers that serve it"}},
         "RFC 5155 §4.2",
         [](const Args& a) {
             // The record's data is put in quotes so that its start and end show even when it is
             // cut short or has odd spacing, which is likely in a record that does not parse.
             return "the NSEC3PARAM \"" + text(a, "record") + "\" does not parse (" +
                    text(a, "served_by") + ")";
         }},
        {"NSEC3_ITERATIONS",
         "nsec3-params",
         "The zone's NSEC3 hashes with extra iterations: they cost every resolver work and add "
         "no protection; RFC 9276 says the count SHOULD be 0.",
         {{"iterations", ArgType::Number, "the extra iterations"},
          {"served_by", ArgType::Text, "\"every server\", or the servers that serve it"}},
         "RFC 9276 §3.1",
         [](const Args& a) {
             // The count is of extra rounds, on top of the first hash: a value of 0 still hashes
             // each name once, and 10 means 11 rounds. That is why 0 is the advised value and does
             // not mean hashing is off.
             return "NSEC3 uses " + text(a, "iterations") +
                    " extra iterations; RFC 9276 3.1 says 0 (" + text(a, "served_by") + ")";
         }},
        {"NSEC3_ITERATIONS_HIGH",
         "nsec3-params",
         "The zone's NSEC3 hashes with more extra iterations than the profile allows "
         "(nsec3.iterations.max): validating resolvers may treat its denials as insecure or "
         "fail them.",
         {{"iterations", ArgType::Number, "the extra iterations"},
          {"served_by", ArgType::Text, "\"every server\", or the servers that serve it"},
          {"max", ArgType::Number, "the most the profile allows"}},
         "RFC 9276 §3.2",
         [](const Args& a) {
             // Two numbers from different sources stand here: iterations from the zone, max from
             // the profile. With 150 and a limit of 100 it reads "NSEC3 uses 150 extra iterations,
             // above 100". The limit is the profile's and not the RFC's, so the sentence must not
             // present it as a rule of the standard.
             return "NSEC3 uses " + text(a, "iterations") + " extra iterations, above " +
                    text(a, "max") + ": validating resolvers may treat the zone as insecure (" +
                    text(a, "served_by") + "; RFC 9276 3.2)";
         }},
        {"NSEC3_SALT",
         "nsec3-params",
         "The zone's NSEC3 hashes with a salt, which adds no protection; RFC 9276 says a salt "
         "SHOULD NOT be used.",
         {{"salt", ArgType::Text, "the salt, in hex"},
          {"served_by", ArgType::Text, "\"every server\", or the servers that serve it"}},
         "RFC 9276 §3.1",
         [](const Args& a) {
             // Salt and iterations have a tag each, so a zone that sets both can be told of both,
             // and mending one does not hide the other.
             return "NSEC3 uses the salt " + text(a, "salt") + "; RFC 9276 3.1 says none (" +
                    text(a, "served_by") + ")";
         }},
        {"NSEC3_PARAMS_OK",
         "nsec3-params",
         "Every server publishes the zone's NSEC3 parameters with no extra iterations and no "
         "salt.",
         {},
         "RFC 9276 §3.1",
         [](const Args&) {
             // Takes no arguments since the parameters it vouches for are fixed: zero extra
             // iterations and an empty salt, on all servers. A variation on any server calls for
             // one of the tags above.
             return std::string(
                 "NSEC3 with no extra iterations and no salt on every server (RFC 9276 3.1)");
         }},

        {"SIGNATURES_UNKNOWN",
         "signature-lifetimes",
         "No server answered the question for the zone's signed SOA.",
         {},
         "",
         [](const Args&) { return undetermined("no server answered for the zone's signed SOA"); }},
        {"SIGNATURES_NONE",
         "signature-lifetimes",
         "No server gives a signature over the zone's SOA or DNSKEY set: the zone is not signed.",
         {},
         "RFC 4035 §3.1.1",
         [](const Args&) {
             // Holds for the servers taken together. If only some give no signature, the zone is
             // signed and the fault lies with those servers, which is SIGNATURES_MISSING.
             return std::string("no signature over the SOA or DNSKEY set: not signed");
         }},
        {"SIGNATURES_MISSING",
         "signature-lifetimes",
         "A server gives no signature over the zone's SOA or DNSKEY set while others do: "
         "validating resolvers that ask it reject the answers.",
         {{"server", ArgType::Text, "the name server"}, {"address", ArgType::Text, "its address"}},
         "RFC 4035 §3.1.1",
         [](const Args& a) {
             // Names one server by name and address, because the others show the zone is signed. A
             // resolver that follows the chain of trust from the parent expects signatures, so
             // whether a lookup fails depends on which server it asks.
             return server_text(a) +
                    " gives no signature over the SOA or DNSKEY set while the other servers do";
         }},
        {"SIGNATURE_EXPIRED",
         "signature-lifetimes",
         "A server's signature over the zone's SOA or DNSKEY set has expired: validating "
         "resolvers reject the zone.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"covers", ArgType::Text, "the set the signature covers: \"SOA\" or \"DNSKEY\""},
          {"expires", ArgType::Text, "when it expires, UTC, ISO 8601"}},
         "RFC 4035 §5.3.1",
         [](const Args& a) {
             // server_text stands as the subject of "serves", so it has to yield a noun phrase
             // that fits the middle of a sentence. The same pattern is used in the next three
             // signature findings.
             return "the " + text(a, "covers") + " signature " + server_text(a) +
                    " serves expired at " + text(a, "expires") +
                    ": validating resolvers reject the zone (RFC 4035 5.3.1)";
         }},
        {"SIGNATURE_EXPIRES_SOON",
         "signature-lifetimes",
         "A server's earliest signature over the zone's SOA or DNSKEY set expires within the "
         "profile's horizon (dnssec.expiry.warn_days): unless the zone is signed again by then, "
         "validating resolvers reject it.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"covers", ArgType::Text, "the set the signature covers: \"SOA\" or \"DNSKEY\""},
          {"expires", ArgType::Text, "when it expires, UTC, ISO 8601"},
          {"days", ArgType::Number, "whole days left"},
          {"horizon", ArgType::Number, "the profile's horizon, in days"}},
         "RFC 4035 §5.3.1",
         [](const Args& a) {
             // With 3 days left and a horizon of 7 it ends "in 3 days (within 7)". This looks at
             // the earliest signature and SIGNATURE_EXPIRES_LATE at the latest, so the two do not
             // exclude each other in a zone whose signatures end far apart.
             return "the " + text(a, "covers") + " signature " + server_text(a) +
                    " serves expires at " + text(a, "expires") + ", in " + text(a, "days") +
                    " days (within " + text(a, "horizon") + ")";
         }},
        {"SIGNATURE_BEFORE_SOA_EXPIRE",
         "signature-lifetimes",
         "A server's earliest signature expires before the SOA's expire timer runs out: a "
         "secondary that lost its primary would serve expired signatures before it stops "
         "serving the zone.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"covers", ArgType::Text, "the set the signature covers: \"SOA\" or \"DNSKEY\""},
          {"expires", ArgType::Text, "when it expires, UTC, ISO 8601"},
          {"days", ArgType::Number, "whole days left"},
          {"soa_expire_days", ArgType::Number, "the SOA's expire timer, in whole days"}},
         "RFC 1035 §3.3.13",
         [](const Args& a) {
             // Both figures are in days so that they can be compared, while the SOA holds its
             // timer in seconds: an expire of 1209600 is 14 days. A signature with 10 days left
             // then ends 4 days before a cut-off secondary stops serving the zone.
             return "the " + text(a, "covers") + " signature " + server_text(a) +
                    " serves expires at " + text(a, "expires") + ", in " + text(a, "days") +
                    " days, before the SOA expire of " + text(a, "soa_expire_days") +
                    " days: a secondary cut off from its primary would serve it expired";
         }},
        {"SIGNATURE_EXPIRES_LATE",
         "signature-lifetimes",
         "A server's latest signature over the zone's SOA or DNSKEY set stays valid for longer "
         "than the profile allows (dnssec.expiry.max_days): an answer it signs can be replayed "
         "for that long after the zone changed.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"covers", ArgType::Text, "the set the signature covers: \"SOA\" or \"DNSKEY\""},
          {"expires", ArgType::Text, "when it expires, UTC, ISO 8601"},
          {"days", ArgType::Number, "whole days left"},
          {"max", ArgType::Number, "the profile's most, in days"}},
         "RFC 6781 §4.4.2",
         [](const Args& a) {
             // The opposite concern to an early end: with 90 days left and a limit of 60 it reads
             // "in 90 days, more than 60". A signature cannot be called back once published, so
             // its remaining life bounds how long an old answer still validates.
             return "the " + text(a, "covers") + " signature " + server_text(a) +
                    " serves expires at " + text(a, "expires") + ", in " + text(a, "days") +
                    " days, more than " + text(a, "max") +
                    ": an answer it signs can be replayed that long (RFC 6781 4.4.2)";
         }},
        {"SIGNATURES_VALID",
         "signature-lifetimes",
         "Every server's signatures over the zone's SOA and DNSKEY sets run past the profile's "
         "horizon and the SOA's expire timer.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"expires", ArgType::Text, "when the earliest expires, UTC, ISO 8601"},
          {"days", ArgType::Number, "whole days left"}},
         "RFC 4035 §5.3.1",
         [](const Args& a) {
             // One server stands for all: if the earliest signature outlasts both the horizon and
             // the SOA expire, the later ones do too. No covers argument is declared, so the
             // sentence does not say which set it is.
             return "the earliest signature, on " + server_text(a) + ", expires at " +
                    text(a, "expires") + ", in " + text(a, "days") +
                    " days, after the horizon and the SOA expire";
         }},

        {"CDS_UNKNOWN",
         "cds-cdnskey",
         "No server answered the questions for the zone's CDS and CDNSKEY sets.",
         {},
         "",
         [](const Args&) {
             // Speaks of both sets at once, so it fits only when neither question was answered; an
             // answer that holds no such record belongs to CDS_NONE.
             return undetermined("no server answered for the zone's CDS and CDNSKEY sets");
         }},
        {"CDS_NONE",
         "cds-cdnskey",
         "No server publishes a CDS or CDNSKEY set: the zone asks its parent for no change of "
         "its DS set.",
         {},
         "RFC 7344 §4",
         [](const Args&) {
             // A normal state, not a fault: these records are a request to the parent, and a zone
             // that wants no change need not publish them.
             return std::string("no CDS or CDNSKEY: the zone asks its parent for no DS change");
         }},
        {"CDS_INCONSISTENT",
         "cds-cdnskey",
         "A server publishes another CDS (or CDNSKEY) set than most servers do: a parent that "
         "reads it may act on the wrong one, or on none.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""},
          {"count", ArgType::Number, "how many records it publishes"},
          {"others", ArgType::Number, "how many the set most servers publish has"}},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // The counts can be equal and the sets still differ, for example two records here and
             // two other records elsewhere: "(2 records) than the other servers (2)". The numbers
             // are a hint for the reader; the difference itself lies in the content.
             return server_text(a) + " publishes another " + text(a, "type") + " set (" +
                    text(a, "count") + " records) than the other servers (" + text(a, "others") +
                    ")";
         }},
        {"CDS_ONE_TYPE_ONLY",
         "cds-cdnskey",
         "The zone publishes one of CDS and CDNSKEY without the other: parents that read only "
         "the other see no request.",
         {{"type", ArgType::Text, "the type published"},
          {"missing", ArgType::Text, "the type not published"},
          served_by_arg()},
         "RFC 7344 §4",
         [](const Args& a) {
             // One sentence serves both directions because the caller fills in the two types: CDS
             // as type and CDNSKEY as missing gives "CDS without CDNSKEY (every server)".
             return text(a, "type") + " without " + text(a, "missing") + " (" +
                    text(a, "served_by") + ")";
         }},
        {"CDS_MIXED_DELETE",
         "cds-cdnskey",
         "A CDS (or CDNSKEY) set holds the delete form beside other records: the request is "
         "contradictory and parents ignore it.",
         {{"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""}, served_by_arg()},
         "RFC 8078 §4",
         [](const Args& a) {
             // The delete form asks for the DS set to be removed and an ordinary record asks for
             // one to be put in place, so both in one set cannot be carried out. Alone, the delete
             // form is a proper request and is told by CDS_DELETE.
             return "the " + text(a, "type") + " set holds the delete form beside other records (" +
                    text(a, "served_by") + "; RFC 8078 4)";
         }},
        {"CDS_CDNSKEY_MISMATCH",
         "cds-cdnskey",
         "A server's CDS and CDNSKEY sets do not describe the same keys.",
         {{"detail", ArgType::Text, "what does not match"}, served_by_arg()},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // A CDS holds a digest of a key and a CDNSKEY the key itself, so agreement means that
             // the digests fit the keys, not that the data is equal. The detail says which record
             // has no counterpart.
             return "the CDS and CDNSKEY sets describe other keys: " + text(a, "detail") + " (" +
                    text(a, "served_by") + ")";
         }},
        {"CDS_MATCHES_NO_DNSKEY",
         "cds-cdnskey",
         "A CDS or CDNSKEY record names no key of the zone's DNSKEY set: a parent that acted on "
         "it would break the chain of trust.",
         {{"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""},
          {"key_tag", ArgType::Number, "the key tag it names"},
          {"algorithm", ArgType::Number, "its algorithm number"},
          served_by_arg()},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // Tag and algorithm are both given because a key tag is a short checksum that two
             // keys may share. The key named is not in the DNSKEY set at all; a key that is there
             // but does not sign it has the next tag.
             return "the " + text(a, "type") + " for key " + text(a, "key_tag") + " (algorithm " +
                    text(a, "algorithm") + ") names no key of the DNSKEY set (" +
                    text(a, "served_by") + ")";
         }},
        {"CDS_KEY_NOT_SIGNING_KEYS",
         "cds-cdnskey",
         "A CDS or CDNSKEY record names a key of the zone that gives no valid signature over "
         "the DNSKEY set: a DS made from it would lead validators to no signature, and the "
         "chain of trust would break.",
         {{"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""},
          {"key_tag", ArgType::Number, "the key tag it names"},
          {"algorithm", ArgType::Number, "its algorithm number"},
          served_by_arg()},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // Here the key exists, and what fails is its signature over the DNSKEY set. A typical
             // case is a CDS made for a zone-signing key: validators enter the zone through the DS
             // and need a signature by that very key.
             return "the " + text(a, "type") + " for key " + text(a, "key_tag") + " (algorithm " +
                    text(a, "algorithm") + ") names a key that does not sign the DNSKEY set (" +
                    text(a, "served_by") + "; RFC 7344 4.1)";
         }},
        {"CDS_NOT_SIGNED_BY_DS_KEY",
         "cds-cdnskey",
         "No valid signature over a CDS or CDNSKEY set is made by a key the parent's DS set "
         "names: the parent must not act on it.",
         {{"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""}, served_by_arg()},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // Applies when the parent has a DS set. Only a key that set names links the request
             // to trust the parent already has; a valid signature by another key of the zone is
             // not enough.
             return "the " + text(a, "type") +
                    " set is not signed by a key the DS set at the parent names (" +
                    text(a, "served_by") + "; RFC 7344 4.1)";
         }},
        {"CDS_UNSIGNED",
         "cds-cdnskey",
         "The parent has no DS set and no valid signature over a CDS or CDNSKEY set is made by "
         "a key of the zone's.",
         {{"type", ArgType::Text, "\"CDS\" or \"CDNSKEY\""}, served_by_arg()},
         "RFC 7344 §4.1",
         [](const Args& a) {
             // The counterpart for a parent without a DS set: there is no trusted key to ask for,
             // so the test falls back to a signature by any key of the zone.
             return "the " + text(a, "type") +
                    " set has no valid signature by a key of the zone (" + text(a, "served_by") +
                    ")";
         }},
        {"CDS_DELETE",
         "cds-cdnskey",
         "Every server publishes the delete form (CDS 0 0 0 00, CDNSKEY 0 3 0 AA==): the zone "
         "asks its parent to remove its DS set and make it insecure.",
         {},
         "RFC 8078 §4",
         [](const Args&) {
             // Both record types are the delete form on all servers, so there is no served_by to
             // give. Carrying out the request turns the zone insecure, not bogus, since resolvers
             // then find no DS to hold it to.
             return std::string("the CDS and CDNSKEY sets are the delete form: the zone asks its "
                                "parent to remove the DS set (RFC 8078 4)");
         }},
        {"CDS_OK",
         "cds-cdnskey",
         "Every server publishes the same CDS and CDNSKEY sets, which describe keys of the zone "
         "and are signed by a key the parent's DS set names.",
         {},
         "RFC 7344 §4.1",
         [](const Args&) {
             // Joins the results of the tags above: same sets on all servers, naming keys of the
             // zone, signed by a key the DS set names. The last part presumes a DS set at the
             // parent.
             return std::string("the same CDS and CDNSKEY sets on every server, naming the "
                                "zone's keys and signed by a key the DS names (RFC 7344 4.1)");
         }},

        {"DENIAL_NOT_SIGNED",
         "nsec-denial",
         "No server publishes a DNSKEY set: the zone is not signed and proves no name absent.",
         {},
         "RFC 4035 §3.1.3",
         [](const Args&) {
             // An unsigned zone has nothing to prove a denial with, so the lack of NSEC records is
             // expected here, while the same lack in a signed zone is DENIAL_MISSING.
             return std::string("the zone publishes no DNSKEY: not signed, no denial to prove");
         }},
        {"DENIAL_UNANSWERED",
         "nsec-denial",
         "A server gave no answer to the question for a name the zone does not have: whether it "
         "proves the name absent is unknown.",
         {{"why", ArgType::Text, "\"no reply in time\", \"no reply\" or the RCODE"},
          served_by_arg()},
         "",
         [](const Args& a) {
             // The why text goes in as it is, so both a phrase and a code must fit after the
             // colon: "no reply in time" and "SERVFAIL" each read well there.
             return undetermined("no answer for a name the zone does not have: " + text(a, "why") +
                                 " (" + text(a, "served_by") + ")");
         }},
        {"DENIAL_NAME_EXISTS",
         "nsec-denial",
         "A server answers the question for a name the zone is not meant to have with records "
         "(a wildcard, most likely): there is no denial to check.",
         {served_by_arg()},
         "RFC 4592 §2.1",
         [](const Args& a) {
             // The check asks for a name meant not to exist, and an answer with records leaves no
             // denial to examine. The wildcard is offered as the likely cause and not as a
             // finding, as the name might exist in its own right.
             return "a name the zone is not meant to have is answered with records, a wildcard's "
                    "most likely (" +
                    text(a, "served_by") + ")";
         }},
        {"DENIAL_NSEC_AND_NSEC3",
         "nsec-denial",
         "A server's denial of a name carries both NSEC and NSEC3 records: a zone is signed with "
         "one kind of denial or the other.",
         {served_by_arg()},
         "RFC 5155 §7.1",
         [](const Args& a) {
             // Depends only on which record types the denial carries, not on whether either kind
             // proves anything; the coverage question has its own tag below.
             return "the denial of a name the zone does not have carries both NSEC and NSEC3 (" +
                    text(a, "served_by") + "; RFC 5155 7.1)";
         }},
        {"DENIAL_MISSING",
         "nsec-denial",
         "A server of the signed zone answers for a name the zone does not have with no NSEC or "
         "NSEC3 record: validating resolvers reject the answer as bogus.",
         {{"rcode", ArgType::Text, "the answer's RCODE"}, served_by_arg()},
         "RFC 4035 §3.1.3",
         [](const Args& a) {
             // The RCODE is given since a denial can come as NXDOMAIN or as NOERROR without data,
             // and both need proof in a signed zone. Example: "the NXDOMAIN answer for a name the
             // zone does not have carries no NSEC or NSEC3".
             return "the " + text(a, "rcode") +
                    " answer for a name the zone does not have carries no NSEC or NSEC3 (" +
                    text(a, "served_by") + "; RFC 4035 3.1.3)";
         }},
        {"DENIAL_NOT_COVERED",
         "nsec-denial",
         "A server's NSEC or NSEC3 records do not prove that a name the zone does not have is "
         "absent (the name, its closest encloser or the wildcard is not covered): validating "
         "resolvers reject the answer as bogus.",
         {{"type", ArgType::Text, "\"NSEC\" or \"NSEC3\""},
          {"rcode", ArgType::Text, "the answer's RCODE"},
          served_by_arg()},
         "RFC 4035 §5.4",
         [](const Args& a) {
             // One sentence serves both record types, so it cites RFC 4035 for NSEC and RFC 5155
             // for NSEC3, although the reference field holds only the first. The records are
             // there, unlike in DENIAL_MISSING, but leave a gap in the proof.
             return "the " + text(a, "type") + " records of the " + text(a, "rcode") +
                    " answer for a name the zone does not have do not prove it absent (" +
                    text(a, "served_by") + "; RFC 4035 5.4, RFC 5155 8.4)";
         }},
        {"DENIAL_UNSIGNED",
         "nsec-denial",
         "An NSEC or NSEC3 set of a server's denial has no signature that verifies with a key of "
         "the zone: validating resolvers reject the answer as bogus.",
         {{"type", ArgType::Text, "\"NSEC\" or \"NSEC3\""},
          {"owner", ArgType::Text, "the set's owner"},
          served_by_arg()},
         "RFC 4035 §3.1.3",
         [](const Args& a) {
             // The owner is needed because one denial can carry several sets with a signature
             // each, and only some may fail. For NSEC3 the owner is a hashed label under the zone,
             // not the name that was asked for.
             return "the " + text(a, "type") + " at " + text(a, "owner") +
                    " has no valid signature by a key of the zone (" + text(a, "served_by") +
                    "; RFC 4035 3.1.3)";
         }},
        {"DENIAL_OK",
         "nsec-denial",
         "Every server proves a name the zone does not have absent, with signed NSEC or NSEC3 "
         "records that cover it.",
         {{"type", ArgType::Text, "\"NSEC\" or \"NSEC3\""}},
         "RFC 4035 §5.4",
         [](const Args& a) {
             // Cites both RFCs for the same reason as DENIAL_NOT_COVERED: type may be either kind.
             // Coverage and signature must both hold, since an unsigned record proves nothing to a
             // validator.
             return "every server proves a name the zone does not have absent with signed " +
                    text(a, "type") + " (RFC 4035 5.4, RFC 5155 8.4)";
         }},

        {"SIGNING_UNKNOWN",
         "dnssec-signing",
         "No server answered the question for the zone's DNSKEY set.",
         {},
         "",
         [](const Args&) { return undetermined("no server answered for the zone's DNSKEY set"); }},
        {"SIGNING_UNSIGNED",
         "dnssec-signing",
         "The zone publishes no DNSKEY and the parent has no DS for it: nothing signs.",
         {},
         "RFC 4035 §2.2",
         [](const Args&) {
             // signing_algorithms reports this when it has read no algorithm from either set. It
             // cannot hide a finding: the ones collected there each come from a key of a server's
             // set or from a DS algorithm, so with neither there are none.
             return std::string("the zone publishes no DNSKEY and the parent no DS: not signed");
         }},
        {"KEY_ALGORITHM_NOT_SIGNING",
         "dnssec-signing",
         "An algorithm of the zone's DNSKEY set gives no signature over one of the zone's sets: "
         "every algorithm of the key set must sign every set.",
         {{"algorithm", ArgType::Number, "the algorithm number"},
          {"sets", ArgType::Text, "the sets it does not sign: \"SOA, DNSKEY\""},
          served_by_arg()},
         "RFC 4035 §2.2",
         [](const Args& a) {
             // One finding per algorithm joins the sets it lacks. With keys of algorithms 8 and
             // 13, and a SOA signed by 13 alone, it reads "algorithm 8 of the DNSKEY set gives no
             // signature over SOA"; if 8 signs neither set, sets is "SOA, DNSKEY".
             // signing_algorithms gives only the server's index and leaves served_by out of the
             // arguments it passes.
             return "algorithm " + text(a, "algorithm") +
                    " of the DNSKEY set gives no signature over " + text(a, "sets") + " (" +
                    text(a, "served_by") + "; RFC 4035 2.2)";
         }},
        {"DS_ALGORITHM_NOT_SIGNING",
         "dnssec-signing",
         "An algorithm of the parent's DS set gives no signature over the zone's DNSKEY set.",
         {{"algorithm", ArgType::Number, "the algorithm number"}, served_by_arg()},
         "RFC 4035 §2.2",
         [](const Args& a) {
             // Looks at the DNSKEY set alone, because the DS set leads validators to that set and
             // no further. An algorithm found in both the DS and DNSKEY sets that does not sign
             // the latter is named twice, here and under KEY_ALGORITHM_NOT_SIGNING.
             return "algorithm " + text(a, "algorithm") +
                    " of the DS set at the parent gives no signature over the DNSKEY set (" +
                    text(a, "served_by") + "; RFC 4035 2.2)";
         }},
        {"SIGNATURE_INVALID",
         "dnssec-signing",
         "A signature over the zone's SOA or DNSKEY set, made by a key of the server's DNSKEY "
         "set, does not verify: validating resolvers that get it reject the answer.",
         {{"covers", ArgType::Text, "the set it covers: \"SOA\" or \"DNSKEY\""},
          {"key_tag", ArgType::Number, "the tag of the key it names"},
          {"algorithm", ArgType::Number, "its algorithm number"},
          served_by_arg()},
         "RFC 4035 §5.3",
         [](const Args& a) {
             // Raised only when keys with the signature's tag and algorithm exist and none of them
             // verifies it; keys sharing both are tried in turn. A signature naming a key the
             // server does not publish is not reported here. Expiry plays no part, as signing()
             // picks the middle of the validity window: from 1000 to 3000 it checks at 2000.
             return "the " + text(a, "covers") + " signature by key " + text(a, "key_tag") +
                    " (algorithm " + text(a, "algorithm") + ") does not verify (" +
                    text(a, "served_by") + "; RFC 4035 5.3)";
         }},
        {"SIGNING_ALGORITHMS_OK",
         "dnssec-signing",
         "Every algorithm of the DNSKEY set signs the SOA and DNSKEY sets, and every algorithm "
         "of the DS set signs the DNSKEY set, on every server.",
         {{"algorithms", ArgType::Text, "the algorithm numbers"}},
         "RFC 4035 §2.2",
         [](const Args& a) {
             // signing_algorithms reports this last, after the unknown and unsigned cases have
             // returned and nothing was found. The numbers come from a std::set that gathers the
             // keys of all judged servers, so they are in ascending order without repeats.
             return "every algorithm (" + text(a, "algorithms") +
                    ") signs the SOA and DNSKEY sets on every server (RFC 4035 2.2)";
         }},
    };
    return family;
}

// Its initialization calls specs(), so the table is built at program start and not at the first
// finding. It must stand below specs(), and it can rely on the reference it is given because the
// vector is neither changed nor destroyed. spec() does not depend on it, as it asks specs()
// itself.
const findings::Registrar registrar(specs());

} // namespace

// The one way to this table from other sources, since the rest sits in the unnamed namespace.
// Callers pass the tag as a literal, as signing.cpp does with "SIGNING_UNKNOWN", so renaming a tag
// above means changing those literals too; the compiler will not point them out.
const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::dnssec_checks

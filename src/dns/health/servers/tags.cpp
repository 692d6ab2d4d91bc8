// The servers family's tags: how each name server answers the zone's SOA
// and what it does for anyone who asks.

#include "dns/health/servers/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::servers {

namespace {

using findings::ArgSpec;
using findings::ArgType;

// SERVER and ADDRESS open the argument list of each tag that names one server. The judges build
// such findings from about(e.servers[i]) and then append what else the tag declares, so the names
// here and there have to agree.
const ArgSpec SERVER{"server", ArgType::Text, "the name server"};
const ArgSpec ADDRESS{"address", ArgType::Text, "its address"};
// The value is a verb phrase without a subject, because the sentences below put it straight after
// the server or after "it". A judge that words a new reason has to keep that form. UPWARD_REFERRAL
// declares a "reason" of its own, since there it is a place such as "to the root".
const ArgSpec REASON{"reason", ArgType::Text,
                     "how it answered: \"did not answer\", \"answered REFUSED\", ..."};

// The table is built on the first call, and C++ makes that safe when several threads arrive at
// once. Tags with the same second field are the outcomes of one judge: edns picks among the four
// marked "edns". The judges name tags and arguments by string, so a renaming here that is not
// repeated there still compiles.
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
             // The count is the size of the whole server list: authoritative adds this finding
             // when the list is not empty and no server in it failed.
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
             // The sentence is limited to servers that answer over UDP because tcp gives no reason
             // for the others, leaving them to authoritative. They do not stop this finding from
             // being added.
             return std::string("every server that answers over UDP answers over TCP too");
         }},

        {"EDNS_ONLY_WITHOUT",
         "edns",
         "A name server answers the zone's SOA only without EDNS: to a query with it, it "
         "answers FORMERR without an OPT record, as a server without EDNS does.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §7",
         [](const Args& a) {
             // The reason describes the reply to the query with EDNS (p.udp); the one without it
             // (p.plain) was answered authoritatively, or edns would not have come to this tag.
             return server_text(a) + " answers only without EDNS: with it, it " +
                    text(a, "reason") + " (RFC 6891 7)";
         }},
        {"EDNS_BREAKS",
         "edns",
         "A name server answers the zone's SOA only without EDNS: to a query with it, it gives "
         "no answer or an error other than FORMERR without EDNS.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §7",
         [](const Args& a) {
             // This takes what EDNS_ONLY_WITHOUT does not: a timeout, another error code, or a
             // FORMERR that does carry an OPT record. A timeout reads "breaks on EDNS: with it, it
             // did not answer, without it answers".
             return server_text(a) + " breaks on EDNS: with it, it " + text(a, "reason") +
                    ", without it answers (RFC 6891 7)";
         }},
        {"EDNS_NOT_ECHOED",
         "edns",
         "A name server answers a query with EDNS without an OPT record of its own.",
         {SERVER, ADDRESS},
         "RFC 6891 §7",
         [](const Args& a) {
             // No reason is needed: the answer was authoritative and just lacked the OPT record.
             // Such a server fails speaks_edns, so the judges that go by that test pass over it.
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
             // Three signs together lead here: NOERROR, the recursion-available bit and an SOA
             // record in the reply to the outside question. An error code or a reply without the
             // SOA is not counted.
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
             // Silence counts in the server's favour here: a probe that timed out gives no sign of
             // recursion, so it does not hold this finding back.
             return std::string(
                 "no server answers recursive questions for names outside its zones");
         }},

        {"AXFR_OPEN",
         "axfr",
         "A name server hands the whole zone to anyone who asks (AXFR).",
         {SERVER, ADDRESS},
         "RFC 5936 §6",
         [](const Args& a) {
             // A NOERROR reply with an SOA record is the evidence, as a zone transfer begins with
             // the zone's SOA. A reply without one does not count as a transfer.
             return server_text(a) + " hands the whole zone to anyone who asks (AXFR)";
         }},
        {"AXFR_REFUSED",
         "axfr",
         "No name server hands the zone to anyone.",
         {},
         "RFC 5936 §6",
         [](const Args&) { return std::string("no server hands the zone to anyone"); }},

        {"REPLY_FROM_OTHER_ADDRESS",
         "same-source",
         "A name server replies over UDP from another address than the one asked: resolvers "
         "drop such replies, so to them it is silent.",
         {SERVER, ADDRESS, {"source", ArgType::Text, "the address the reply came from"}},
         "RFC 2181 §4",
         [](const Args& a) {
             // The source is that of the first stray UDP reply in same_source's probe order, the
             // SOA's first, so a server gets one such finding however many replies strayed. Where
             // a reply has a truncated UDP one kept beside it, that one is examined.
             return server_text(a) + " replies from " + text(a, "source") +
                    ", not the address asked: resolvers drop such replies (RFC 2181 4)";
         }},
        {"REPLY_FROM_SAME_ADDRESS",
         "same-source",
         "Every name server replies from the address it was asked at.",
         {},
         "RFC 2181 §4",
         [](const Args&) {
             // A server from which no UDP reply came passes too, since same_source counts just the
             // replies that carry a differing source.
             return std::string("every server replies from the address it was asked at");
         }},

        {"EDNS_VERSION_NOT_REFUSED",
         "edns-version",
         "A name server does not answer a query of an EDNS version it does not know (1) with "
         "BADVERS, EDNS version 0 and no records.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §6.1.3",
         [](const Args& a) {
             // The reason continues the sentence after the comma, as in "asked with EDNS version
             // 1, answered NOERROR, not BADVERS". The version is written out here and is not an
             // argument, so it must match the one the probe asks with.
             return server_text(a) + ", asked with EDNS version 1, " + text(a, "reason") +
                    " (RFC 6891 6.1.3)";
         }},
        {"EDNS_VERSION_OK",
         "edns-version",
         "Every name server answers a query of an unknown EDNS version with BADVERS.",
         {},
         "RFC 6891 §6.1.3",
         [](const Args&) {
             // "Every server" means those that speak EDNS. When none does, each_server adds
             // neither this tag nor its counterpart, so a missing finding is not a pass.
             return std::string("every server answers an unknown EDNS version with BADVERS");
         }},

        {"EDNS_OPTION_NOT_IGNORED",
         "edns-options",
         "A name server does not ignore an EDNS option it does not know: it fails the query, "
         "or echoes the option.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §6.1.2",
         [](const Args& a) {
             // The reason tells the two failures apart: the query went wrong (no authoritative
             // answer, or one without EDNS), or the option came back, in which case the reason
             // gives its code.
             return server_text(a) + ", asked with an unknown EDNS option, " + text(a, "reason") +
                    " (RFC 6891 6.1.2)";
         }},
        {"EDNS_OPTIONS_OK",
         "edns-options",
         "Every name server ignores an EDNS option it does not know.",
         {},
         "RFC 6891 §6.1.2",
         [](const Args&) { return std::string("every server ignores an unknown EDNS option"); }},

        {"EDNS_FLAGS_NOT_IGNORED",
         "edns-flags",
         "A name server does not ignore an unassigned EDNS flag (a Z bit): it fails the query, "
         "or sets the flag in its reply.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §6.1.4",
         [](const Args& a) {
             // For a reply whose flags field is 1, the reason is "set unassigned flags (0x0001) in
             // its reply". A failed query is reported before the flags are looked at.
             return server_text(a) + ", asked with an unassigned EDNS flag, " + text(a, "reason") +
                    " (RFC 6891 6.1.4)";
         }},
        {"EDNS_FLAGS_OK",
         "edns-flags",
         "Every name server ignores unassigned EDNS flags and leaves them clear.",
         {},
         "RFC 6891 §6.1.4",
         [](const Args&) {
             return std::string("every server ignores unassigned EDNS flags and leaves them clear");
         }},

        {"EDNS_MISSING_IN_TRUNCATED",
         "edns-truncated",
         "A name server truncates its reply to a query with EDNS (the DNSKEY set with DO, "
         "offering 512 bytes) without an OPT record.",
         {SERVER, ADDRESS, REASON},
         "RFC 6891 §7",
         [](const Args& a) {
             // edns_truncated has a single reason, "truncated its reply to the DNSKEY set without
             // EDNS". It looks at the truncated UDP reply where one was kept, not at the fuller
             // reply that followed.
             return server_text(a) + ", asked with EDNS and 512 bytes, " + text(a, "reason") +
                    " (RFC 6891 7)";
         }},
        {"EDNS_TRUNCATED_OK",
         "edns-truncated",
         "Every name server that truncates a reply to a query with EDNS keeps EDNS in it.",
         {},
         "RFC 6891 §7",
         [](const Args&) {
             // The words in brackets cover servers whose reply was not truncated, or that gave
             // none: they pass as well.
             return std::string("every server keeps EDNS in a truncated reply (or needs none)");
         }},

        {"EDNS_PAYLOAD_SMALL",
         "edns-payload",
         "A name server offers a UDP payload size below the profile's minimum (512 octets, "
         "below which the size means 512).",
         {SERVER,
          ADDRESS,
          {"size", ArgType::Number, "the size it offers, in octets"},
          {"bound", ArgType::Number, "the profile's minimum"}},
         "RFC 6891 §6.2.5",
         [](const Args& a) {
             // The bound itself is allowed: with a minimum of 512, an offer of 511 is reported and
             // 512 is not. The judge fills "bound" with the limit that was crossed, here the lower
             // one.
             return server_text(a) + " offers a UDP payload of " +
                    std::to_string(count(a, "size")) + " octets, below " +
                    std::to_string(count(a, "bound")) + " (RFC 6891 6.2.5)";
         }},
        {"EDNS_PAYLOAD_LARGE",
         "edns-payload",
         "A name server offers a UDP payload size above the profile's maximum: answers that big "
         "go in fragments, which are often lost (1232 octets is the usual choice).",
         {SERVER,
          ADDRESS,
          {"size", ArgType::Number, "the size it offers, in octets"},
          {"bound", ArgType::Number, "the profile's maximum"}},
         "RFC 6891 §6.2.5",
         [](const Args& a) {
             // The limit is again allowed: with a maximum of 1232, an offer of 4096 reads "of 4096
             // octets, above 1232", while 1232 itself passes.
             return server_text(a) + " offers a UDP payload of " +
                    std::to_string(count(a, "size")) + " octets, above " +
                    std::to_string(count(a, "bound")) +
                    ": answers that big go in fragments (1232 is the usual choice)";
         }},
        {"EDNS_PAYLOAD_OK",
         "edns-payload",
         "Every name server offers a UDP payload size within the profile's bounds.",
         {{"sizes", ArgType::Text, "the sizes offered, in octets"}},
         "RFC 6891 §6.2.5",
         [](const Args& a) {
             // Each size appears once, in text order and not by value: offers of 512, 1232 and
             // 1232 are listed as 1232, then 512.
             return "every server offers a UDP payload within bounds (" + text(a, "sizes") +
                    " octets)";
         }},

        {"AAAA_MISHANDLED",
         "aaaa",
         "A name server that answers the zone's SOA gives no answer, or an error, to a question "
         "for the apex's AAAA records.",
         {SERVER, ADDRESS, REASON},
         "RFC 4074 §4",
         [](const Args& a) {
             // An empty NOERROR reply is a good answer, since the apex need not have AAAA records.
             // What leads here is no reply or another code.
             return server_text(a) + ", asked for the apex's AAAA records, " + text(a, "reason") +
                    " (RFC 4074 4)";
         }},
        {"AAAA_OK",
         "aaaa",
         "Every name server answers a question for AAAA records.",
         {},
         "RFC 4074 §4",
         [](const Args&) { return std::string("every server answers AAAA questions"); }},

        {"UPWARD_REFERRAL",
         "upward-referral",
         "A name server answers a question outside its zones (the root's NS set) with a "
         "referral up the tree, which only adds traffic and can amplify attacks.",
         {SERVER, ADDRESS, {"reason", ArgType::Text, "where it refers: \"to the root\", ..."}},
         "RFC 1034 §4.3.2",
         [](const Args& a) {
             // The reason names the owner of the first NS set in the authority section, in lower
             // case, or "the root" when that name is empty: "with a referral to the root".
             return server_text(a) + " answers a question outside its zones with a referral " +
                    text(a, "reason") + " (it should refuse it)";
         }},
        {"UPWARD_REFERRAL_NONE",
         "upward-referral",
         "No name server answers a question outside its zones with a referral up the tree.",
         {},
         "RFC 1034 §4.3.2",
         [](const Args&) {
             // This is not added for the root zone, where upward_referral returns at once. A
             // server that gave no reply to the question counts as not referring.
             return std::string("no server refers a question outside its zones up the tree");
         }},

        {"QNAME_CASE_ANSWER_DIFFERS",
         "qname-case",
         "A name server answers the zone's name in mixed case otherwise than in lower case: "
         "names compare without regard to case.",
         {SERVER, ADDRESS, {"name", ArgType::Text, "the name as asked"}, REASON},
         "RFC 4343 §3",
         [](const Args& a) {
             // Either the mixed-case reply was not authoritative, or its SOA serial is not that of
             // the lower-case reply. This is tested before the echoed name, so a server gets this
             // tag or QNAME_CASE_NOT_KEPT, not both.
             return server_text(a) + ", asked for " + text(a, "name") + ", " + text(a, "reason") +
                    ": names compare without regard to case (RFC 4343 3)";
         }},
        {"QNAME_CASE_NOT_KEPT",
         "qname-case",
         "A name server does not echo the question's name in the letter case it was asked in: "
         "resolvers that vary the case against forgery drop its replies.",
         {SERVER,
          ADDRESS,
          {"name", ArgType::Text, "the name as asked"},
          {"echoed", ArgType::Text, "the name as the reply gives it"}},
         "RFC 4343 §4.1",
         [](const Args& a) {
             // Both names are printed as they stand, because the letter case can be all that
             // differs between them. A reply that gives no question name is not reported.
             return server_text(a) + ", asked for " + text(a, "name") + ", echoes it as " +
                    text(a, "echoed") + " (RFC 4343 4.1)";
         }},
        {"QNAME_CASE_KEPT",
         "qname-case",
         "Every name server answers a name in mixed case as in lower case, and echoes it as "
         "asked.",
         {},
         "RFC 4343 §4.1",
         [](const Args&) {
             // Both halves of the sentence are needed: a differing answer or a differing echo from
             // one judged server is enough to hold this finding back.
             return std::string("every server answers a mixed-case name alike and echoes it as "
                                "asked");
         }},

        {"SOFTWARE_VERSION",
         "software-version",
         "A name server tells anyone who asks (CH TXT version.bind or version.server) what "
         "software it runs.",
         {SERVER,
          ADDRESS,
          {"name", ArgType::Text, "the name asked: version.bind, version.server"},
          {"text", ArgType::Text, "what it says"}},
         "RFC 4892 §2",
         [](const Args& a) {
             // The quotes are added here because txt_text removes those of the record.
             // version.bind is tried first, and version.server matters just when the former says
             // nothing, so a server is reported once.
             return server_text(a) + " says, for CH TXT " + text(a, "name") + ", \"" +
                    text(a, "text") + "\"";
         }},
        {"SOFTWARE_VERSION_HIDDEN",
         "software-version",
         "No name server tells what software it runs.",
         {},
         "RFC 4892 §2",
         [](const Args&) { return std::string("no server tells what software it runs"); }},
    };
    // The same vector is returned on each call and is const, so references to its entries stay
    // valid until the process ends.
    return family;
}

// Its constructor does the work, before main in the usual case, and nothing else here uses the
// object. It calls specs(), which reads SERVER, ADDRESS and REASON, so it must stay below them:
// objects in one source file are initialized in the order they are written.
const findings::Registrar registrar(specs());

} // namespace

// The judges look up their tags through this, within this family's table alone, so a tag has to be
// listed in specs() before a judge can report it.
const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::servers

// The syntax family's tags: a host name the zone hands out (its own name,
// an NS name, the SOA's MNAME, an MX target) that is no host name, and an
// SOA RNAME that is no mail address.

#include "dns/health/syntax/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::syntax {

namespace {

using findings::ArgType;

// "the NS name ns_1.example.test: its label "ns_1" holds ... (RFC 1123 2.1)".
TagSpec host(const char* tag, const char* summary, const char* rfc, const char* fault) {
    const std::string words = fault;
    return {tag,
            "syntax",
            summary,
            {{"role", ArgType::Text, "what the name is, and the server whose answer gave it"},
             {"name", ArgType::Text, "the name"},
             {"label", ArgType::Text, "the label at fault"}},
            rfc,
            [words](const Args& a) {
                return text(a, "role") + " " + text(a, "name") + ": its label \"" +
                       text(a, "label") + "\" " + words;
            }};
}

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        host("HOST_ILLEGAL_CHARS",
             "A host name the zone hands out holds a character but letters, digits and hyphens.",
             "RFC 1123 §2.1", "holds a character but letters, digits and hyphens (RFC 1123 2.1)"),
        host("HOST_HYPHEN_EDGE",
             "A label of a host name the zone hands out starts or ends with a hyphen.", "RFC 952",
             "starts or ends with a hyphen (RFC 952)"),
        host("HOST_NUMERIC_TOP_LABEL",
             "The last label of a host name the zone hands out is all digits: it reads as an "
             "address.",
             "RFC 1123 §2.1", "is all digits, so the name reads as an address (RFC 1123 2.1)"),
        host("HOST_DOUBLE_DASH",
             "A label of a host name the zone hands out has \"--\" in its third and fourth "
             "place without being an A-label (\"xn--\"): reserved for future encodings.",
             "RFC 5891 §4.2.3.1",
             "has \"--\" in its third and fourth place but is no A-label (RFC 5891 4.2.3.1)"),
        {"RNAME_AT_SIGN",
         "syntax",
         "The SOA's mailbox (RNAME) holds an \"@\": its first label is the local part, and the "
         "\"@\" becomes part of the address.",
         {{"role", ArgType::Text, "the RNAME, and the server whose answer gave it"},
          {"name", ArgType::Text, "the RNAME as presented"}},
         "RFC 1035 §8",
         [](const Args& a) {
             return text(a, "role") + " " + text(a, "name") +
                    " holds an \"@\"; its first label is the local part (RFC 1035 8)";
         }},
        {"RNAME_INVALID",
         "syntax",
         "The SOA's mailbox (RNAME) is no mail address.",
         {{"role", ArgType::Text, "the RNAME, and the server whose answer gave it"},
          {"name", ArgType::Text, "the RNAME as presented"},
          {"reason", ArgType::Text, "what is wrong with it"}},
         "RFC 1035 §8",
         [](const Args& a) {
             return text(a, "role") + " " + text(a, "name") +
                    " is no mail address: " + text(a, "reason");
         }},
        {"SYNTAX_OK",
         "syntax",
         "The zone's name, its NS names, the SOA's MNAME and every MX target are host names, "
         "and the RNAME is a mail address.",
         {{"mailbox", ArgType::Text, "the RNAME as a mail address, or \"\" when unknown"}},
         "RFC 1123 §2.1",
         [](const Args& a) {
             const std::string mailbox = text(a, "mailbox");
             return "the zone's name, its NS names, MNAME and MX targets are host names" +
                    (mailbox.empty() ? std::string()
                                     : ", and the RNAME is the mail address " + mailbox);
         }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::syntax

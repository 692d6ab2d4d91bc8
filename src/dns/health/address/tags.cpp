// The address family's tags: a name server address in a special-use block,
// one tag per kind of block so a profile grades each kind on its own (the
// lab profile passes loopback and documentation addresses, the default
// fails every kind); and the reverse names of the addresses.

#include "dns/health/address/tags.h"

#include "dns/health/judge.h"

namespace quorvane::dns::health::address {

namespace {

using findings::ArgType;

// "ns1.example.test (10.0.0.1) is in 10.0.0.0/8, private-use (RFC 1918),
// which the Internet can't reach".
TagSpec special(const char* tag, const std::string& what) {
    return {tag,
            "ns-special-use",
            "A name server address is in a special-use block (" + what +
                "), which no one on the Internet can reach it at.",
            {{"server", ArgType::Text, "the name server"},
             {"address", ArgType::Text, "its address"},
             {"block", ArgType::Text, "the special-use block it is in"},
             {"range", ArgType::Text, "what the block is for"},
             {"source", ArgType::Text, "the RFC that reserves the block"}},
            "RFC 6890 §2.2",
            [](const Args& a) {
                return server_text(a) + " is in " + text(a, "block") + ", " + text(a, "range") +
                       " (" + text(a, "source") + "), which the Internet can't reach";
            }};
}

const std::vector<TagSpec>& specs() {
    // Never destroyed: workers may still read it while the program exits.
    static const auto& family = *new std::vector<TagSpec>{
        {"NS_SPECIAL_USE_NONE",
         "ns-special-use",
         "No name server address was found: there is none to judge.",
         {},
         "",
         [](const Args&) { return std::string("no name server address to judge"); }},
        special("NS_ADDRESS_LOOPBACK", "loopback"),
        special("NS_ADDRESS_PRIVATE", "private-use or unique-local"),
        special("NS_ADDRESS_SHARED", "shared address space"),
        special("NS_ADDRESS_LINK_LOCAL", "link-local"),
        special("NS_ADDRESS_DOCUMENTATION", "documentation"),
        special("NS_ADDRESS_BENCHMARKING", "benchmarking"),
        special("NS_ADDRESS_MULTICAST", "multicast"),
        special("NS_ADDRESS_RESERVED", "reserved, unspecified or not forwarded"),
        {"NS_ADDRESSES_GLOBAL",
         "ns-special-use",
         "Every name server address is outside the special-use blocks.",
         {{"count", ArgType::Number, "how many addresses"}},
         "RFC 6890 §2.2",
         [](const Args& a) {
             const std::size_t n = count(a, "count");
             return n == 1 ? std::string("the one address is outside the special-use blocks")
                           : "all " + std::to_string(n) +
                                 " addresses are outside the special-use blocks";
         }},
        {"NS_REVERSE_NONE",
         "ns-reverse",
         "No name server address was found: there is none to look up by its reverse name.",
         {},
         "",
         [](const Args&) { return std::string("no name server address to look up"); }},
        {"NS_REVERSE_MISSING",
         "ns-reverse",
         "A name server address has no reverse name (no PTR record at its in-addr.arpa or "
         "ip6.arpa name). No RFC requires one for a name server; it is recommended for every "
         "host, and some tools expect it.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"reason", ArgType::Text, "what the lookup said: NXDOMAIN, or no PTR record"}},
         "RFC 1912 §2.1",
         [](const Args& a) {
             return server_text(a) + " has no reverse name (" + text(a, "reason") + ")";
         }},
        {"NS_REVERSE_OTHER_NAME",
         "ns-reverse",
         "The reverse name of a name server address is not that server's NS name. No RFC "
         "requires it to be.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"names", ArgType::Text, "the names its PTR records give"}},
         "RFC 1912 §2.1",
         [](const Args& a) {
             return "the reverse name of " + server_text(a) + " is " + text(a, "names") +
                    ", not its NS name";
         }},
        {"NS_REVERSE_UNKNOWN",
         "ns-reverse",
         "The reverse name of a name server address could not be looked up: whether it has one "
         "is unknown.",
         {{"server", ArgType::Text, "the name server"},
          {"address", ArgType::Text, "its address"},
          {"reason", ArgType::Text, "why the lookup failed"}},
         "",
         [](const Args& a) {
             return "the reverse name of " + server_text(a) +
                    " could not be checked: " + text(a, "reason");
         }},
        {"NS_REVERSE_OK",
         "ns-reverse",
         "Every name server address has a reverse name that is its server's NS name.",
         {{"count", ArgType::Number, "how many addresses"}},
         "RFC 1912 §2.1",
         [](const Args& a) {
             const std::size_t n = count(a, "count");
             return n == 1 ? std::string("the one address's reverse name is its NS name")
                           : "all " + std::to_string(n) +
                                 " addresses' reverse names are their NS names";
         }},
    };
    return family;
}

const findings::Registrar registrar(specs());

} // namespace

const TagSpec& spec(std::string_view tag) {
    return spec_in(specs(), tag);
}

} // namespace quorvane::dns::health::address

#pragma once
// The syntax of the names a zone hands out: host names (RFC 952, RFC 1123
// 2.1: letters, digits and hyphens) and the SOA's mailbox (RNAME, RFC 1035
// 8), read from their presentation form. Pure.

#include <string>

namespace quorvane::dns::health::syntax {

enum class HostFault {
    None,
    IllegalChar,     // a character but letters, digits and hyphens (an escape too)
    HyphenEdge,      // a label that starts or ends with a hyphen
    DoubleDash,      // "--" in a label's third and fourth place, but "xn--"
    NumericTopLabel, // the last label all digits: reads as an address
};

struct HostProblem {
    HostFault fault = HostFault::None;
    std::string label; // the label at fault
};

// The first fault of a host name, label by label (lower case or not,
// without the trailing dot; "" is the root and has none). A fault that
// stops resolution (an illegal character, a hyphen at an edge, a numeric
// top label) is reported before a double dash anywhere. With
// underscore_labels, a label may start with one underscore (RFC 8552: a
// zone such as _domainkey.example.test names no host).
HostProblem host_problem(const std::string& name, bool underscore_labels = false);

// Why an RNAME is no mail address, or "" when it is one: its first
// unescaped dot ends the local part, which must be a dot-atom (RFC 5322
// 3.2.3; its own dots escaped), and the rest must be a host name. An "@" is
// its own fault (rname_has_at).
std::string rname_problem(const std::string& rname);
bool rname_has_at(const std::string& rname);

// The RNAME as a mail address: "first.last@example.test".
std::string rname_mailbox(const std::string& rname);

} // namespace quorvane::dns::health::syntax

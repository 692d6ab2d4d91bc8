#pragma once
// Domain names as the engine sends them.

#include <optional>
#include <string>

#include "dns/client/ldns_ptr.h"

namespace quorvane::dns {

// A name ready to be put in a query, or why it can't be.
struct WireName {
    RdfPtr rdf;        // absolute name; null when error is set
    std::string error; // a message for the user when the name is unusable
};

// Turns a name as typed into an absolute DNS name: a name with non-ASCII
// characters is converted to its A-label form (UTS #46, non-transitional);
// an empty label, a label over 63 octets or a name over 253 octets is an error.
// Presentation escapes (\. and \DDD) are honoured. Never throws.
WireName make_wire_name(const std::string& name);

// Why a name in ASCII presentation form (no trailing dot needed) can't be
// put in a query: "the name is empty", "empty label", "a label is longer than
// 63 octets", "the name is longer than 253 octets"; empty when it can.
std::string label_problem(const std::string& name);

} // namespace quorvane::dns

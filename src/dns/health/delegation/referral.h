#pragma once
// The size of the referral a parent gives for a zone, worked out from its
// records as a server packs them (RFC 1035 4.1.4 name compression): the
// delegation's NS set in the authority section and the glue in the
// additional section, answering a question for the longest name the zone
// can hold, so that no question to the zone gets a larger one.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::dns::health::delegation {

// A name of 255 octets on the wire (the most RFC 1035 3.1 allows) at or
// below domain: labels of "a" before it, lower case, without the trailing
// dot.
std::string longest_name_below(const std::string& domain);

// The octets of the reply, without EDNS, to question/NS that refers it to
// domain's servers: one NS record per name, one address record per (name,
// address) of glue. Names lower case, without the trailing dot; an address
// with ':' is an AAAA record.
std::size_t referral_size(const std::string& question, const std::string& domain,
                          const std::vector<std::string>& ns,
                          const std::vector<std::pair<std::string, std::string>>& glue);

} // namespace quorvane::dns::health::delegation

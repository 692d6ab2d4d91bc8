#pragma once
// The root trust anchor as DS records (DNSKEY anchors are turned into their
// SHA-256 DS), for the validation's own use: this header shows ldns and is
// included by no public header.

#include <string>

#include "dns/client/ldns_ptr.h"

namespace quorvane::dns::dnssec {

struct TrustAnchor {
    RrListPtr ds;            // the root's DS records; empty when !error.empty()
    std::string description; // which anchor, for the user
    std::string error;       // why a named file gave no anchor
};

// The anchor in path (DS or DNSKEY records of ".", master-file form). An empty
// path means the system's file (system_path), and when that can't be read or
// holds no root key, the IANA root key-signing keys built in. A path that is
// given and gives no anchor is an error.
TrustAnchor load_trust_anchor(const std::string& path, const std::string& system_path);

} // namespace quorvane::dns::dnssec

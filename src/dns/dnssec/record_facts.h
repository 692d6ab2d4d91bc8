#pragma once
// The facts of single DNSSEC record texts (the record data in master-file
// form, as the client gives it: "257 3 13 mdsswUyr...", "12345 13 2 3a1f..."),
// read with ldns behind this header, which includes none of it.

#include <cstdint>
#include <optional>
#include <string>

#include "dns/dnssec/chain.h"

namespace quorvane::dns::dnssec {

// A DNSKEY's flags, tag, algorithm and size in bits (ldns's reckoning: the
// modulus for RSA); no value when the text does not parse.
std::optional<KeyFacts> dnskey_facts(const std::string& rdata);

// A DS's key tag, algorithm and digest type (supported, checked and matched
// stay false); no value when the text does not parse.
std::optional<DsFacts> ds_facts(const std::string& rdata);

// An RRSIG's covered type, key tag, algorithm and validity window; no value
// when the text does not parse.
std::optional<SignatureFacts> signature_facts(const std::string& rdata);

} // namespace quorvane::dns::dnssec

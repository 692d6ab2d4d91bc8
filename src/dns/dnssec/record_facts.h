#pragma once
// The facts of single DNSSEC record texts (the record data in master-file
// form, as the client gives it: "257 3 13 mdsswUyr...", "12345 13 2 3a1f..."),
// read with ldns behind this header, which includes none of it.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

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

// Whether the DS data (a CDS's reads the same) is a digest of the DNSKEY data
// (a CDNSKEY's reads the same), both records of owner (absolute or not).
// False when either does not parse or the digest type is not one this build
// computes.
bool ds_digests_key(const std::string& owner, const std::string& ds_rdata,
                    const std::string& dnskey_rdata);

// Whether the RRSIG data is a valid signature at now over the set of type at
// owner with the given records' data, made by the DNSKEY data. The set is
// read with the signature's original TTL, as a validator reads it.
bool signature_verifies(const std::string& owner, const std::string& type,
                        const std::vector<std::string>& rdatas, const std::string& rrsig_rdata,
                        const std::string& dnskey_rdata, std::time_t now);

} // namespace quorvane::dns::dnssec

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

// One record of a denial of existence: its owner (absolute or not) and its
// data, as the client gives them.
struct OwnedRecord {
    std::string owner;
    std::string rdata;
};

// Whether the NSEC records (nsec3: NSEC3 records), with the signatures over
// them, prove that name has no set of type: that name does not exist
// (nxdomain), or exists without that type. ldns's reckoning (RFC 4035 5.4,
// RFC 5155 8.4 to 8.6), wildcards included. False when a record does not
// parse. The signatures themselves are not verified here.
bool denial_proves(const std::string& name, const std::string& type, bool nxdomain, bool nsec3,
                   const std::vector<OwnedRecord>& records,
                   const std::vector<OwnedRecord>& signatures);

} // namespace quorvane::dns::dnssec

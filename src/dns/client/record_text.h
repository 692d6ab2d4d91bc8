#pragma once
// Record texts: the data of one resource record in master-file presentation
// form, without owner, class, type or TTL.

#include <string>

#include <ldns/ldns.h>

namespace quorvane::dns {

// A: dotted quad; AAAA: compressed lower-case form; names absolute with their
// trailing dot; TXT: each character-string in double quotes, separated by one
// space, with '"' and '\' escaped by a backslash and every byte outside
// printable ASCII (tab included) written as \DDD. No comments are added
// (DNSKEY, RRSIG and DS print their fields only). Never throws.
std::string record_text(const ldns_rr* rr);

// The type mnemonic ("A", "DNSKEY", "TYPE65534").
std::string type_name(ldns_rr_type type);

} // namespace quorvane::dns

#include "dns/dnssec/record_facts.h"

#include "dns/client/ldns_ptr.h"
#include "dns/client/record_text.h"

namespace quorvane::dns::dnssec {

namespace {

// The record of type with the given data, owned by the root; null when the
// text does not parse as that type.
RrPtr parse(const char* type, const std::string& rdata, ldns_rr_type expected) {
    const std::string text = ". 0 IN " + std::string(type) + " " + rdata;
    ldns_rr* rr = nullptr;
    if (ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr) != LDNS_STATUS_OK) {
        return nullptr;
    }
    RrPtr out(rr);
    if (ldns_rr_get_type(rr) != expected) {
        return nullptr;
    }
    return out;
}

} // namespace

std::optional<KeyFacts> dnskey_facts(const std::string& rdata) {
    const RrPtr key = parse("DNSKEY", rdata, LDNS_RR_TYPE_DNSKEY);
    if (!key || ldns_rr_rd_count(key.get()) < 4) {
        return std::nullopt;
    }
    KeyFacts facts;
    facts.flags = ldns_rdf2native_int16(ldns_rr_dnskey_flags(key.get()));
    facts.key_tag = ldns_calc_keytag(key.get());
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_dnskey_algorithm(key.get()));
    facts.bits = ldns_rr_dnskey_key_size(key.get());
    return facts;
}

std::optional<DsFacts> ds_facts(const std::string& rdata) {
    const RrPtr ds = parse("DS", rdata, LDNS_RR_TYPE_DS);
    if (!ds || ldns_rr_rd_count(ds.get()) < 4) {
        return std::nullopt;
    }
    DsFacts facts;
    facts.key_tag = ldns_rdf2native_int16(ldns_rr_rdf(ds.get(), 0));
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_rdf(ds.get(), 1));
    facts.digest_type = ldns_rdf2native_int8(ldns_rr_rdf(ds.get(), 2));
    return facts;
}

std::optional<SignatureFacts> signature_facts(const std::string& rdata) {
    const RrPtr sig = parse("RRSIG", rdata, LDNS_RR_TYPE_RRSIG);
    if (!sig || ldns_rr_rd_count(sig.get()) < 9) {
        return std::nullopt;
    }
    SignatureFacts facts;
    facts.covers = type_name(ldns_rdf2rr_type(ldns_rr_rrsig_typecovered(sig.get())));
    facts.key_tag = ldns_rdf2native_int16(ldns_rr_rrsig_keytag(sig.get()));
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_rrsig_algorithm(sig.get()));
    facts.inception =
        static_cast<std::time_t>(ldns_rdf2native_time_t(ldns_rr_rrsig_inception(sig.get())));
    facts.expiration =
        static_cast<std::time_t>(ldns_rdf2native_time_t(ldns_rr_rrsig_expiration(sig.get())));
    return facts;
}

} // namespace quorvane::dns::dnssec

#include "dns/dnssec/record_facts.h"

#include "dns/client/ldns_ptr.h"
#include "dns/client/record_text.h"

namespace quorvane::dns::dnssec {

namespace {

// The record of type with the given data, owned by owner (the root unless
// given) with the given TTL; null when the text does not parse as that type.
RrPtr parse(const char* type, const std::string& rdata, ldns_rr_type expected,
            const std::string& owner = ".", std::uint32_t ttl = 0) {
    std::string name = owner.empty() ? "." : owner;
    if (name.back() != '.') {
        name += '.';
    }
    const std::string text =
        name + " " + std::to_string(ttl) + " IN " + std::string(type) + " " + rdata;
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

bool ds_digests_key(const std::string& owner, const std::string& ds_rdata,
                    const std::string& dnskey_rdata) {
    const RrPtr ds = parse("DS", ds_rdata, LDNS_RR_TYPE_DS, owner);
    const RrPtr key = parse("DNSKEY", dnskey_rdata, LDNS_RR_TYPE_DNSKEY, owner);
    return ds && key && ldns_rr_compare_ds(ds.get(), key.get());
}

bool signature_verifies(const std::string& owner, const std::string& type,
                        const std::vector<std::string>& rdatas, const std::string& rrsig_rdata,
                        const std::string& dnskey_rdata, std::time_t now) {
    const RrPtr sig = parse("RRSIG", rrsig_rdata, LDNS_RR_TYPE_RRSIG, owner);
    RrPtr key = parse("DNSKEY", dnskey_rdata, LDNS_RR_TYPE_DNSKEY, owner);
    const ldns_rr_type set_type = ldns_get_rr_type_by_name(type.c_str());
    if (!sig || !key || ldns_rr_rd_count(sig.get()) < 9 || set_type == 0 || rdatas.empty()) {
        return false;
    }
    const std::uint32_t ttl = ldns_rdf2native_int32(ldns_rr_rrsig_origttl(sig.get()));
    const RrListPtr set(ldns_rr_list_new());
    for (const auto& rdata : rdatas) {
        RrPtr rr = parse(type.c_str(), rdata, set_type, owner, ttl);
        if (!rr) {
            return false;
        }
        ldns_rr_list_push_rr(set.get(), rr.release());
    }
    return ldns_verify_rrsig_time(set.get(), sig.get(), key.get(), now) == LDNS_STATUS_OK;
}

bool denial_proves(const std::string& name, const std::string& type, bool nxdomain, bool nsec3,
                   const std::vector<OwnedRecord>& records,
                   const std::vector<OwnedRecord>& signatures) {
    const ldns_rr_type asked = ldns_get_rr_type_by_name(type.c_str());
    if (asked == 0 || records.empty()) {
        return false;
    }
    // The question as a record: its owner and type are all ldns reads.
    const RrPtr question(ldns_rr_new());
    if (!question) {
        return false;
    }
    ldns_rr_set_type(question.get(), asked);
    std::string qname = name.empty() ? "." : name;
    if (qname.back() != '.') {
        qname += '.';
    }
    ldns_rdf* owner = ldns_dname_new_frm_str(qname.c_str());
    if (!owner) {
        return false;
    }
    ldns_rr_set_owner(question.get(), owner);
    const RrListPtr proof(ldns_rr_list_new());
    for (const auto& r : records) {
        RrPtr rr = nsec3 ? parse("NSEC3", r.rdata, LDNS_RR_TYPE_NSEC3, r.owner)
                         : parse("NSEC", r.rdata, LDNS_RR_TYPE_NSEC, r.owner);
        if (!rr) {
            return false;
        }
        ldns_rr_list_push_rr(proof.get(), rr.release());
    }
    const RrListPtr sigs(ldns_rr_list_new());
    for (const auto& r : signatures) {
        if (RrPtr rr = parse("RRSIG", r.rdata, LDNS_RR_TYPE_RRSIG, r.owner)) {
            ldns_rr_list_push_rr(sigs.get(), rr.release());
        }
    }
    if (!nsec3) {
        return ldns_dnssec_verify_denial(question.get(), proof.get(), sigs.get()) == LDNS_STATUS_OK;
    }
    return ldns_dnssec_verify_denial_nsec3(question.get(), proof.get(), sigs.get(),
                                           nxdomain ? LDNS_RCODE_NXDOMAIN : LDNS_RCODE_NOERROR,
                                           asked, !nxdomain) == LDNS_STATUS_OK;
}

} // namespace quorvane::dns::dnssec

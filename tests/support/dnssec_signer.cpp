#include "support/dnssec_signer.h"

#include <ldns/ldns.h>

#include <stdexcept>

#include "dns/client/ldns_ptr.h"

namespace quorvane::testing {

namespace {

// Frees the list and the keys in it.
struct KeyListDeleter {
    void operator()(ldns_key_list* l) const { ldns_key_list_free(l); }
};

std::string text(const ldns_rr* rr) {
    std::string s = dns::take_string(ldns_rr2str(rr));
    while (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    return s;
}

} // namespace

struct SigningKey::Impl {
    // Holds the one key: a list is what ldns signs with.
    std::unique_ptr<ldns_key_list, KeyListDeleter> keys{ldns_key_list_new()};
    ldns_key* key() const { return ldns_key_list_key(keys.get(), 0); }
};

SigningKey::SigningKey(const std::string& zone, uint16_t flags) : impl_(std::make_unique<Impl>()) {
    ldns_key* key = ldns_key_new_frm_algorithm(LDNS_SIGN_ECDSAP256SHA256, 256);
    if (!key) {
        throw std::runtime_error("SigningKey: no ECDSA key");
    }
    ldns_key_list_push_key(impl_->keys.get(), key);
    ldns_key_set_pubkey_owner(key, ldns_dname_new_frm_str(zone.c_str()));
    ldns_key_set_flags(key, flags);
    const dns::RrPtr rr(ldns_key2rr(key));
    ldns_key_set_keytag(key, ldns_calc_keytag(rr.get()));
}

SigningKey::~SigningKey() = default;

uint16_t SigningKey::tag() const {
    return ldns_key_keytag(impl_->key());
}

std::string SigningKey::dnskey() const {
    return text(dns::RrPtr(ldns_key2rr(impl_->key())).get());
}

std::string SigningKey::ds() const {
    const dns::RrPtr key(ldns_key2rr(impl_->key()));
    return text(dns::RrPtr(ldns_key_rr2ds(key.get(), LDNS_SHA256)).get());
}

std::vector<std::string> SigningKey::sign(const std::vector<std::string>& records,
                                          std::time_t inception, std::time_t expiration) const {
    dns::RrListPtr set(ldns_rr_list_new());
    for (const auto& r : records) {
        ldns_rr* rr = nullptr;
        if (ldns_rr_new_frm_str(&rr, r.c_str(), 3600, nullptr, nullptr) != LDNS_STATUS_OK) {
            throw std::runtime_error("SigningKey: cannot parse " + r);
        }
        ldns_rr_list_push_rr(set.get(), rr);
    }
    ldns_key_set_inception(impl_->key(), static_cast<uint32_t>(inception));
    ldns_key_set_expiration(impl_->key(), static_cast<uint32_t>(expiration));
    const dns::RrListPtr sigs(ldns_sign_public(set.get(), impl_->keys.get()));
    std::vector<std::string> out;
    for (std::size_t i = 0; sigs && i < ldns_rr_list_rr_count(sigs.get()); ++i) {
        out.push_back(text(ldns_rr_list_rr(sigs.get(), i)));
    }
    return out;
}

std::string nsec3_owner(const std::string& name, const std::string& zone) {
    const dns::RdfPtr owner(ldns_dname_new_frm_str(name.c_str()));
    const dns::RdfPtr apex(ldns_dname_new_frm_str(zone.c_str()));
    if (!owner || !apex) {
        throw std::runtime_error("nsec3_owner: not a name: " + name + " in " + zone);
    }
    const dns::RdfPtr hashed(ldns_nsec3_hash_name(owner.get(), LDNS_SHA1, 0, 0, nullptr));
    if (!hashed || ldns_dname_cat(hashed.get(), apex.get()) != LDNS_STATUS_OK) {
        throw std::runtime_error("nsec3_owner: cannot hash " + name);
    }
    return dns::take_string(ldns_rdf2str(hashed.get()));
}

} // namespace quorvane::testing

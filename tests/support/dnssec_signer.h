#pragma once
// Signing keys for tests and benchmarks that serve signed answers: fresh
// ECDSA P-256 keys made and used by ldns's own signer, with record texts in
// and out (master-file form), so no caller needs ldns.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace quorvane::testing {

class SigningKey {
public:
    // A new key of zone (absolute) with the given DNSKEY flags (256 a zone
    // signing key, 257 a key signing key).
    SigningKey(const std::string& zone, uint16_t flags);
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    uint16_t tag() const;
    std::string dnskey() const;
    // Its DS record with a SHA-256 digest.
    std::string ds() const;
    // The RRSIG over records (one record set), valid from inception to
    // expiration.
    std::vector<std::string> sign(const std::vector<std::string>& records, std::time_t inception,
                                  std::time_t expiration) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The NSEC3 owner name of name in zone (both absolute): the SHA-1 hash of
// name with no salt and no extra iterations, in base32hex, under zone.
std::string nsec3_owner(const std::string& name, const std::string& zone);

} // namespace quorvane::testing

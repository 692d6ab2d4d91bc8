#include "dns/reports/dkim_key.h"

#include <memory>
#include <vector>

#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "util/text.h"

namespace quorvane::dns::dkim {

namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DecoderPtr = std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)>;

constexpr std::size_t ED25519_KEY_BYTES = 32;

bool is_base64_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// SubjectPublicKeyInfo, the whole of der, of any key type.
PkeyPtr decode_spki(std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* const end = p + der.size();
    PkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), &EVP_PKEY_free);
    if (key && p != end) {
        key.reset();
    }
    return key;
}

// A bare PKCS#1 RSAPublicKey, the whole of der.
PkeyPtr decode_rsa_public_key(std::string_view der) {
    EVP_PKEY* raw = nullptr;
    DecoderPtr ctx(OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA",
                                                 EVP_PKEY_PUBLIC_KEY, nullptr, nullptr),
                   &OSSL_DECODER_CTX_free);
    if (!ctx) {
        return {nullptr, &EVP_PKEY_free};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::size_t left = der.size();
    const bool decoded = OSSL_DECODER_from_data(ctx.get(), &p, &left) == 1;
    PkeyPtr key(raw, &EVP_PKEY_free);
    if (!decoded || left != 0) {
        key.reset();
    }
    return key;
}

} // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    std::string letters;
    for (const char c : text) {
        if (!util::is_space(c)) {
            letters += c;
        }
    }
    if (letters.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < letters.size() &&
           letters[letters.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i < letters.size() - padding; ++i) {
        if (!is_base64_letter(letters[i])) {
            return std::nullopt;
        }
    }
    if (letters.empty()) {
        return std::string();
    }
    std::vector<unsigned char> out(letters.size() / 4 * 3);
    const int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(letters.data()),
                        static_cast<int>(letters.size()));
    if (written < 0 || static_cast<std::size_t>(written) != out.size()) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the bytes the padding stands in for.
    return std::string(reinterpret_cast<const char*>(out.data()), out.size() - padding);
}

Measured measure_rsa(std::string_view der) {
    PkeyPtr key = decode_spki(der);
    if (key) {
        if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
            const char* type = EVP_PKEY_get0_type_name(key.get());
            return {0, std::string("p= holds ") + (type != nullptr ? type : "another kind of") +
                           " key, not an RSA key"};
        }
    } else {
        key = decode_rsa_public_key(der);
    }
    if (!key) {
        return {0, "p= is not an RSA public key"};
    }
    return {EVP_PKEY_get_bits(key.get()), {}};
}

Measured measure_ed25519(std::string_view raw) {
    if (raw.size() != ED25519_KEY_BYTES) {
        return {0, "an ed25519 key is 32 raw bytes, p= holds " + std::to_string(raw.size())};
    }
    const PkeyPtr key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(raw.data()), raw.size()),
        &EVP_PKEY_free);
    if (!key) {
        return {0, "p= is not an ed25519 public key"};
    }
    // The key's length; EVP_PKEY_get_bits gives the curve's 253.
    return {static_cast<int>(ED25519_KEY_BYTES * 8), {}};
}

} // namespace quorvane::dns::dkim

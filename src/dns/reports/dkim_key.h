#pragma once
// DKIM public keys decoded and measured with libcrypto. Internal to the
// reports; pure functions, safe from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::dns::dkim {

// The bytes of base64 text with white space anywhere in it (a p= value may
// be folded); no value when it is not base64: a byte outside the alphabet,
// padding other than one or two '=' at the end, or a length that is not a
// multiple of four. Empty text gives no bytes.
std::optional<std::string> decode_base64(std::string_view text);

// A key's size, or why it is not a key of that kind.
struct Measured {
    int bits = 0;        // 0 with a problem
    std::string problem; // "p= is not an RSA key", ...
};

// An RSA public key as SubjectPublicKeyInfo, or as a bare RSAPublicKey as
// some signers publish it, with no bytes after it.
Measured measure_rsa(std::string_view der);

// An ed25519 public key: exactly 32 raw bytes (RFC 8463), 256 bits.
Measured measure_ed25519(std::string_view raw);

} // namespace quorvane::dns::dkim

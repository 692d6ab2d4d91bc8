#pragma once
// Splitting a list over several runs: shard K of N takes the names whose hash
// leaves K when divided by N, so N runs over the same list, K = 0 .. N-1,
// scan every name exactly once between them, whatever machine or version of
// the program each runs on.
//
// The hash is FNV-1a, 64 bits (offset basis 14695981039346656037, prime
// 1099511628211), over the bytes of the name's key (domain_key: lower-cased,
// no trailing dot, international labels as A-labels). It is part of the
// program's interface: changing it would move names between the shards of
// runs already under way.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane::portfolio {

struct Shard {
    std::uint32_t index = 0; // K, from 0
    std::uint32_t count = 1; // N
};

// Parses "K/N" with 0 <= K < N and 1 <= N <= MAX_SHARDS; no value otherwise.
inline constexpr std::uint32_t MAX_SHARDS = 1'000'000;
std::optional<Shard> parse_shard(std::string_view text);

std::uint64_t fnv1a_64(std::string_view bytes);

// Whether the name with this key belongs to the shard.
bool in_shard(std::string_view key, const Shard& shard);

} // namespace quorvane::portfolio

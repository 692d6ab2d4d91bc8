// The DNSSEC family's policy check: the algorithms of the keys each server
// publishes, their RSA sizes, and the digest types of the DS set at the
// parent, against RFC 8624's recommendations for signing and delegating.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "dns/dnssec/record_facts.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

// RFC 8624 3.1, the column for signing.
enum class Policy { Fine, NotRecommended, Prohibited, Unknown };

struct Algorithm {
    int number;
    const char* name;
    Policy policy;
    bool rsa;
};
constexpr Algorithm ALGORITHMS[] = {
    {1, "RSAMD5", Policy::Prohibited, true},
    {3, "DSA", Policy::Prohibited, false},
    {5, "RSASHA1", Policy::NotRecommended, true},
    {6, "DSA-NSEC3-SHA1", Policy::Prohibited, false},
    {7, "RSASHA1-NSEC3-SHA1", Policy::NotRecommended, true},
    {8, "RSASHA256", Policy::Fine, true},
    {10, "RSASHA512", Policy::NotRecommended, true},
    {12, "ECC-GOST", Policy::Prohibited, false},
    {13, "ECDSAP256SHA256", Policy::Fine, false},
    {14, "ECDSAP384SHA384", Policy::Fine, false},
    {15, "ED25519", Policy::Fine, false},
    {16, "ED448", Policy::Fine, false},
};

const Algorithm* algorithm(int number) {
    for (const auto& a : ALGORITHMS) {
        if (a.number == number) {
            return &a;
        }
    }
    return nullptr;
}

// RFC 8624 3.3, digest types for delegating: SHA-256 MUST, SHA-384 MAY.
bool good_digest(int type) {
    return type == 2 || type == 4;
}

// The servers that serve a key, as words: "every server" when all that
// answered do.
std::string served_by(const Evidence& e, const std::vector<std::size_t>& servers,
                      std::size_t answered) {
    if (servers.size() == answered) {
        return "every server";
    }
    std::vector<std::string> names;
    for (const std::size_t i : servers) {
        names.push_back(e.servers[i].text());
    }
    return joined(names);
}

} // namespace

void algorithms(const Evidence& e, Report& report) {
    // Each key (by its text, as served) and the servers that serve it.
    std::map<std::string, std::vector<std::size_t>> keys;
    std::size_t answered = 0;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].dnskey;
        if (r.status != ProbeReply::Status::Reply || r.header.rcode != "NOERROR" ||
            !r.header.authoritative) {
            continue;
        }
        ++answered;
        for (const auto& set : r.answer) {
            if (set.type == "DNSKEY" &&
                util::lower(util::strip_trailing_dots(set.owner)) == e.domain) {
                for (const auto& text : set.records) {
                    auto& at = keys[text];
                    if (at.empty() || at.back() != i) {
                        at.push_back(i);
                    }
                }
            }
        }
    }
    if (answered == 0 && e.parent_ds.empty()) {
        report.add(spec("DNSSEC_ALGORITHMS_UNKNOWN"));
        return;
    }
    if (keys.empty() && e.parent_ds.empty()) {
        report.add(spec("DNSSEC_ALGORITHMS_UNSIGNED"));
        return;
    }
    const std::int64_t min_bits = report.threshold("dnssec.rsa.min_bits");
    const std::int64_t fail_bits = report.threshold("dnssec.rsa.fail_bits");
    bool fine = true;
    std::set<int> used;
    for (const auto& kept : keys) {
        // Not a structured binding: a lambda below captures it, which
        // clang 14 does not allow of a binding.
        const auto& servers = kept.second;
        const auto key = dnssec::dnskey_facts(kept.first);
        if (!key) {
            continue;
        }
        used.insert(key->algorithm);
        const Algorithm* a = algorithm(key->algorithm);
        const Server* one = servers.size() == 1 && answered > 1 ? &e.servers[servers[0]] : nullptr;
        const auto args = [&] {
            return Args{{"key_tag", number(key->key_tag)},
                        {"algorithm", number(key->algorithm)},
                        {"name", std::string(a ? a->name : "unassigned")},
                        {"served_by", served_by(e, servers, answered)}};
        };
        if (!a) {
            fine = false;
            report.add(spec("DNSKEY_ALGORITHM_UNKNOWN"), args(), one);
        } else if (a->policy == Policy::Prohibited) {
            fine = false;
            report.add(spec("DNSKEY_ALGORITHM_PROHIBITED"), args(), one);
        } else if (a->policy == Policy::NotRecommended) {
            fine = false;
            report.add(spec("DNSKEY_ALGORITHM_NOT_RECOMMENDED"), args(), one);
        }
        const auto bits = static_cast<std::int64_t>(key->bits);
        if (a && a->rsa && bits < min_bits) {
            fine = false;
            Args sized = args();
            sized.emplace_back("bits", bits);
            sized.emplace_back("min", bits < fail_bits ? fail_bits : min_bits);
            report.add(spec(bits < fail_bits ? "DNSKEY_RSA_TOO_SHORT" : "DNSKEY_RSA_SHORT"),
                       std::move(sized), one);
        }
    }
    // The parent's DS set, by the key each names: every key needs one digest
    // RFC 8624 recommends; any other type beside it is harmless.
    std::map<std::pair<int, int>, std::set<int>> digests;
    for (const auto& text : e.parent_ds) {
        if (const auto ds = dnssec::ds_facts(text)) {
            digests[{ds->key_tag, ds->algorithm}].insert(ds->digest_type);
        }
    }
    for (const auto& [key, types] : digests) {
        const Args args{{"key_tag", number(key.first)}, {"algorithm", number(key.second)}};
        if (types.count(3)) {
            fine = false;
            report.add(spec("DS_DIGEST_GOST"), args);
        }
        if (std::none_of(types.begin(), types.end(), good_digest)) {
            if (types.count(1)) {
                fine = false;
                report.add(spec("DS_DIGEST_SHA1_ONLY"), args);
            } else if (!types.count(3)) {
                fine = false;
                std::vector<std::string> numbers;
                for (const int t : types) {
                    numbers.push_back(std::to_string(t));
                }
                Args unknown = args;
                unknown.emplace_back("digest_types", joined(numbers));
                report.add(spec("DS_DIGEST_UNKNOWN_ONLY"), std::move(unknown));
            }
        }
    }
    if (fine) {
        std::vector<std::string> names;
        for (const int n : used) {
            const Algorithm* a = algorithm(n);
            names.push_back(std::to_string(n) + " (" + (a ? a->name : "unassigned") + ")");
        }
        report.add(spec("DNSSEC_ALGORITHMS_OK"),
                   {{"algorithms", names.empty() ? std::string("none") : joined(names)}});
    }
}

} // namespace quorvane::dns::health::dnssec_checks

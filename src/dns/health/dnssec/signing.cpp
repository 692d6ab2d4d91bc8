// The DNSSEC family's check that every algorithm signs: RFC 4035 2.2 asks
// for a signature over each of the zone's sets by a key of every algorithm
// in its DNSKEY set, and one over the DNSKEY set by every algorithm the
// parent's DS set names. Read per server over the SOA and DNSKEY sets (the
// probes that ask with DO), each signature verified against the server's own
// key set: one that does not verify signs nothing, and is named. A server
// that gives no signature over a set at all is signature-lifetimes' finding,
// not this one's.

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "dns/dnssec/record_facts.h"
#include "dns/health/dnssec/alike.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

bool answered(const ProbeReply& r) {
    return r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
           r.header.authoritative;
}

// The keys of a server's DNSKEY set by tag and algorithm, as record data.
using Keys = std::map<std::pair<int, int>, std::vector<std::string>>;

// What the signatures a reply gives over the apex's set of type covers say.
struct Signing {
    bool any = false;                            // it gives one at all
    std::set<int> algorithms;                    // of those a key of the set makes validly
    std::vector<dnssec::SignatureFacts> invalid; // by a key of the set, not verifying
};

Signing signing(const ProbeReply& r, const std::string& domain, const std::string& covers,
                const Keys& keys) {
    Signing out;
    std::vector<std::string> records, signatures;
    for (const auto& set : r.answer) {
        if (util::lower(util::strip_trailing_dots(set.owner)) != domain) {
            continue;
        }
        if (set.type == covers) {
            records.insert(records.end(), set.records.begin(), set.records.end());
        } else if (set.type == "RRSIG") {
            signatures.insert(signatures.end(), set.records.begin(), set.records.end());
        }
    }
    for (const auto& text : signatures) {
        const auto sig = dnssec::signature_facts(text);
        if (!sig || sig->covers != covers) {
            continue;
        }
        out.any = true;
        const auto key = keys.find({sig->key_tag, sig->algorithm});
        if (key == keys.end()) {
            continue;
        }
        // Checked at a moment inside its window: whether it has expired is
        // signature-lifetimes' question, whether it verifies this one's.
        const std::time_t at = sig->inception + (sig->expiration - sig->inception) / 2;
        if (std::any_of(key->second.begin(), key->second.end(), [&](const std::string& data) {
                return dnssec::signature_verifies(domain, covers, records, text, data, at);
            })) {
            out.algorithms.insert(sig->algorithm);
        } else {
            out.invalid.push_back(*sig);
        }
    }
    return out;
}

} // namespace

void signing_algorithms(const Evidence& e, Report& report) {
    std::set<int> ds_algorithms;
    for (const auto& text : e.parent_ds) {
        if (const auto ds = dnssec::ds_facts(text)) {
            ds_algorithms.insert(ds->algorithm);
        }
    }
    Alike found;
    std::size_t judged = 0;
    std::set<int> used;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!answered(p.dnskey)) {
            continue;
        }
        ++judged;
        Keys keys;
        std::set<int> key_algorithms;
        for (const auto& set : p.dnskey.answer) {
            if (set.type != "DNSKEY" ||
                util::lower(util::strip_trailing_dots(set.owner)) != e.domain) {
                continue;
            }
            for (const auto& text : set.records) {
                if (const auto key = dnssec::dnskey_facts(text)) {
                    keys[{key->key_tag, key->algorithm}].push_back(text);
                    key_algorithms.insert(key->algorithm);
                }
            }
        }
        used.insert(key_algorithms.begin(), key_algorithms.end());
        const Signing soa = answered(p.udp) ? signing(p.udp, e.domain, "SOA", keys) : Signing{};
        const Signing dnskey = signing(p.dnskey, e.domain, "DNSKEY", keys);
        // An algorithm whose signature over a set does not verify is named
        // for that; it is not also named as one that does not sign.
        const auto lacks = [](const Signing& over, int algorithm) {
            return over.any && over.algorithms.count(algorithm) == 0 &&
                   std::none_of(over.invalid.begin(), over.invalid.end(),
                                [&](const dnssec::SignatureFacts& sig) {
                                    return sig.algorithm == algorithm;
                                });
        };
        for (const auto* over : {&soa, &dnskey}) {
            for (const auto& sig : over->invalid) {
                found.add("SIGNATURE_INVALID",
                          {{"covers", sig.covers},
                           {"key_tag", number(sig.key_tag)},
                           {"algorithm", number(sig.algorithm)}},
                          i);
            }
        }
        for (const int algorithm : key_algorithms) {
            std::vector<std::string> unsigned_sets;
            if (lacks(soa, algorithm)) {
                unsigned_sets.push_back("SOA");
            }
            if (lacks(dnskey, algorithm)) {
                unsigned_sets.push_back("DNSKEY");
            }
            if (!unsigned_sets.empty()) {
                found.add("KEY_ALGORITHM_NOT_SIGNING",
                          {{"algorithm", number(algorithm)}, {"sets", joined(unsigned_sets)}}, i);
            }
        }
        for (const int algorithm : ds_algorithms) {
            if (lacks(dnskey, algorithm)) {
                found.add("DS_ALGORITHM_NOT_SIGNING", {{"algorithm", number(algorithm)}}, i);
            }
        }
    }
    if (judged == 0) {
        report.add(spec("SIGNING_UNKNOWN"));
        return;
    }
    if (used.empty() && ds_algorithms.empty()) {
        report.add(spec("SIGNING_UNSIGNED"));
        return;
    }
    if (!found.empty()) {
        found.report(e, judged, report);
        return;
    }
    std::vector<std::string> numbers;
    for (const int n : used) {
        numbers.push_back(std::to_string(n));
    }
    report.add(spec("SIGNING_ALGORITHMS_OK"),
               {{"algorithms", numbers.empty() ? std::string("none") : joined(numbers)}});
}

} // namespace quorvane::dns::health::dnssec_checks

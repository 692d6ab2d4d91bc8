// The DNSSEC family's check that every algorithm signs: RFC 4035 2.2 asks
// for a signature over each of the zone's sets by a key of every algorithm
// in its DNSKEY set, and one over the DNSKEY set by every algorithm the
// parent's DS set names. Read per server over the SOA and DNSKEY sets (the
// probes that ask with DO). A server that gives no signature over a set at
// all is signature-lifetimes' finding, not this one's.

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

// The algorithms of the signatures a reply gives over the apex's set of type
// covers by a key in keys (tag, algorithm); has_any: whether it gives any
// signature over it.
std::set<int> signing(const ProbeReply& r, const std::string& domain, const std::string& covers,
                      const std::set<std::pair<int, int>>& keys, bool& has_any) {
    std::set<int> out;
    has_any = false;
    for (const auto& set : r.answer) {
        if (set.type != "RRSIG" || util::lower(util::strip_trailing_dots(set.owner)) != domain) {
            continue;
        }
        for (const auto& text : set.records) {
            const auto sig = dnssec::signature_facts(text);
            if (!sig || sig->covers != covers) {
                continue;
            }
            has_any = true;
            if (keys.count({sig->key_tag, sig->algorithm}) != 0) {
                out.insert(sig->algorithm);
            }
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
        std::set<std::pair<int, int>> keys;
        std::set<int> key_algorithms;
        for (const auto& set : p.dnskey.answer) {
            if (set.type != "DNSKEY" ||
                util::lower(util::strip_trailing_dots(set.owner)) != e.domain) {
                continue;
            }
            for (const auto& text : set.records) {
                if (const auto key = dnssec::dnskey_facts(text)) {
                    keys.insert({key->key_tag, key->algorithm});
                    key_algorithms.insert(key->algorithm);
                }
            }
        }
        used.insert(key_algorithms.begin(), key_algorithms.end());
        bool soa_signed = false, dnskey_signed = false;
        const std::set<int> over_soa =
            answered(p.udp) ? signing(p.udp, e.domain, "SOA", keys, soa_signed) : std::set<int>{};
        const std::set<int> over_dnskey =
            signing(p.dnskey, e.domain, "DNSKEY", keys, dnskey_signed);
        for (const int algorithm : key_algorithms) {
            std::vector<std::string> unsigned_sets;
            if (soa_signed && over_soa.count(algorithm) == 0) {
                unsigned_sets.push_back("SOA");
            }
            if (dnskey_signed && over_dnskey.count(algorithm) == 0) {
                unsigned_sets.push_back("DNSKEY");
            }
            if (!unsigned_sets.empty()) {
                found.add("KEY_ALGORITHM_NOT_SIGNING",
                          {{"algorithm", number(algorithm)}, {"sets", joined(unsigned_sets)}}, i);
            }
        }
        for (const int algorithm : ds_algorithms) {
            if (dnskey_signed && over_dnskey.count(algorithm) == 0) {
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

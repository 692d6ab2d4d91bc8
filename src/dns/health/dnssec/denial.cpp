// The DNSSEC family's check of denial of existence: each server's answer for
// a name the zone does not have. A signed zone's servers must prove that the
// name is absent with NSEC or NSEC3 records (one kind, not both) that cover
// it, each set signed by a key of the zone's DNSKEY set: a validating
// resolver rejects an answer without one, and so every NXDOMAIN the zone
// gives fails for it.

#include <set>
#include <string>
#include <vector>

#include "dns/dnssec/record_facts.h"
#include "dns/health/dnssec/alike.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

// The DNSKEY records a server's DNSKEY answer holds at the apex.
std::vector<std::string> keys_of(const ProbeReply& r, const std::string& domain) {
    std::vector<std::string> out;
    if (r.status != ProbeReply::Status::Reply || r.header.rcode != "NOERROR") {
        return out;
    }
    for (const auto& set : r.answer) {
        if (set.type == "DNSKEY" && util::lower(util::strip_trailing_dots(set.owner)) == domain) {
            out.insert(out.end(), set.records.begin(), set.records.end());
        }
    }
    return out;
}

// Whether some signature over the set of type at owner verifies with one of
// keys at now.
bool set_signed(const RecordSet& set, const std::vector<dnssec::OwnedRecord>& signatures,
                const std::vector<std::string>& keys, std::time_t now) {
    const std::string owner = util::lower(util::strip_trailing_dots(set.owner));
    for (const auto& sig : signatures) {
        if (util::lower(util::strip_trailing_dots(sig.owner)) != owner) {
            continue;
        }
        const auto facts = dnssec::signature_facts(sig.rdata);
        if (!facts || facts->covers != set.type) {
            continue;
        }
        for (const auto& key : keys) {
            if (dnssec::signature_verifies(set.owner, set.type, set.records, sig.rdata, key, now)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

void nsec_denial(const Evidence& e, Report& report) {
    const std::string name = std::string(NX_PROBE_LABEL) + "." + e.domain;
    // Every key any server publishes: a server that gives none itself is
    // judged with the others' (its own DNSKEY answer is dnssec-signing's).
    std::vector<std::vector<std::string>> keys(e.servers.size());
    std::vector<std::string> all_keys;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        keys[i] = keys_of(e.probes[i].dnskey, e.domain);
        all_keys.insert(all_keys.end(), keys[i].begin(), keys[i].end());
    }
    if (all_keys.empty()) {
        report.add(spec("DENIAL_NOT_SIGNED"));
        return;
    }
    Alike found;
    std::set<std::string> kinds; // "NSEC", "NSEC3": what the good proofs use
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ProbeReply& r = e.probes[i].nx;
        if (r.status != ProbeReply::Status::Reply) {
            found.add(
                "DENIAL_UNANSWERED",
                {{"why", std::string(r.status == ProbeReply::Status::Timeout ? "no reply in time"
                                                                             : "no reply")}},
                i);
            continue;
        }
        const bool nxdomain = r.header.rcode == "NXDOMAIN";
        if (!nxdomain && r.header.rcode != "NOERROR") {
            found.add("DENIAL_UNANSWERED", {{"why", "RCODE " + r.header.rcode}}, i);
            continue;
        }
        if (!nxdomain && !r.answer.empty()) {
            // A wildcard (or a name the zone does have) answers: nothing is
            // denied.
            found.add("DENIAL_NAME_EXISTS", {}, i);
            continue;
        }
        std::vector<dnssec::OwnedRecord> nsec, nsec3, signatures;
        std::vector<const RecordSet*> sets;
        for (const auto& set : r.authority) {
            if (set.type == "RRSIG") {
                for (const auto& text : set.records) {
                    signatures.push_back({set.owner, text});
                }
                continue;
            }
            auto* into = set.type == "NSEC" ? &nsec : set.type == "NSEC3" ? &nsec3 : nullptr;
            if (!into) {
                continue;
            }
            sets.push_back(&set);
            for (const auto& text : set.records) {
                into->push_back({set.owner, text});
            }
        }
        if (!nsec.empty() && !nsec3.empty()) {
            found.add("DENIAL_NSEC_AND_NSEC3", {}, i);
            continue;
        }
        if (nsec.empty() && nsec3.empty()) {
            found.add("DENIAL_MISSING", {{"rcode", r.header.rcode}}, i);
            continue;
        }
        const bool is_nsec3 = !nsec3.empty();
        const std::string kind = is_nsec3 ? "NSEC3" : "NSEC";
        if (!dnssec::denial_proves(name, "A", nxdomain, is_nsec3, is_nsec3 ? nsec3 : nsec,
                                   signatures)) {
            found.add("DENIAL_NOT_COVERED", {{"type", kind}, {"rcode", r.header.rcode}}, i);
            continue;
        }
        const auto& with = keys[i].empty() ? all_keys : keys[i];
        bool fine = true;
        for (const RecordSet* set : sets) {
            if (!set_signed(*set, signatures, with, e.asked)) {
                fine = false;
                found.add(
                    "DENIAL_UNSIGNED",
                    {{"type", kind}, {"owner", util::lower(util::strip_trailing_dots(set->owner))}},
                    i);
            }
        }
        if (fine) {
            kinds.insert(kind);
        }
    }
    if (found.empty()) {
        std::vector<std::string> used(kinds.begin(), kinds.end());
        report.add(spec("DENIAL_OK"), {{"type", joined(used)}});
        return;
    }
    found.report(e, e.servers.size(), report);
}

} // namespace quorvane::dns::health::dnssec_checks

// The DNSSEC family's check of the child's requests to its parent: the CDS
// and CDNSKEY sets every server publishes (RFC 7344, RFC 8078). They must be
// the same on every server, describe the same keys as each other, name keys
// the zone publishes, and be signed by a key the parent's DS set names: a
// parent that acts on them changes the zone's DS set to what they say. The
// delete form asks the parent to take the DS set away, which is a request,
// not a fault.

#include <algorithm>
#include <map>
#include <utility>

#include "dns/dnssec/record_facts.h"
#include "dns/health/dnssec/alike.h"
#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::health::dnssec_checks {

namespace {

// The digest types a CDS can be checked with here (RFC 8624 3.3: SHA-1,
// SHA-256, SHA-384); a CDS of another type is left unjudged, as a validator
// that does not know it would.
bool computable(int digest_type) {
    return digest_type == 1 || digest_type == 2 || digest_type == 4;
}

bool answered(const ProbeReply& r) {
    return r.status == ProbeReply::Status::Reply && r.header.rcode == "NOERROR" &&
           r.header.authoritative;
}

// One set of the zone's apex as one server gives it: the records' data,
// sorted, and the data of the signatures over it.
struct ApexSet {
    std::vector<std::string> records;
    std::vector<std::string> signatures;
};

ApexSet apex_set(const ProbeReply& r, const std::string& domain, const std::string& type) {
    ApexSet out;
    for (const auto& set : r.answer) {
        if (util::lower(util::strip_trailing_dots(set.owner)) != domain) {
            continue;
        }
        if (set.type == type) {
            out.records.insert(out.records.end(), set.records.begin(), set.records.end());
        } else if (set.type == "RRSIG") {
            for (const auto& text : set.records) {
                const auto sig = dnssec::signature_facts(text);
                if (sig && sig->covers == type) {
                    out.signatures.push_back(text);
                }
            }
        }
    }
    std::sort(out.records.begin(), out.records.end());
    out.records.erase(std::unique(out.records.begin(), out.records.end()), out.records.end());
    return out;
}

// RFC 8078 4: CDS 0 0 0 00 and CDNSKEY 0 3 0 AA==.
bool delete_cds(const std::string& rdata) {
    const auto ds = dnssec::ds_facts(rdata);
    return ds && ds->key_tag == 0 && ds->algorithm == 0 && ds->digest_type == 0;
}
bool delete_cdnskey(const std::string& rdata) {
    const auto key = dnssec::dnskey_facts(rdata);
    return key && key->flags == 0 && key->algorithm == 0;
}

// What one server publishes.
struct Published {
    std::size_t server;
    ApexSet cds, cdnskey, dnskey;
};

std::string key_text(int tag, int algorithm) {
    return std::to_string(tag) + "/" + std::to_string(algorithm);
}

// The set most servers publish (the first server's among equals), and
// every server that publishes another.
void compare_sets(const Evidence& e, const std::vector<Published>& published, const char* type,
                  ApexSet Published::*set, Report& report, bool& fine) {
    std::map<std::vector<std::string>, std::size_t> counts;
    for (const auto& p : published) {
        ++counts[(p.*set).records];
    }
    const std::vector<std::string>* common = &(published.front().*set).records;
    for (const auto& p : published) {
        if (counts[(p.*set).records] > counts[*common]) {
            common = &(p.*set).records;
        }
    }
    for (const auto& p : published) {
        const auto& records = (p.*set).records;
        if (records == *common) {
            continue;
        }
        fine = false;
        const Server& server = e.servers[p.server];
        Args args = about(server);
        args.emplace_back("type", std::string(type));
        args.emplace_back("count", number(records.size()));
        args.emplace_back("others", number(common->size()));
        report.add(spec("CDS_INCONSISTENT"), std::move(args), &server);
    }
}

// Whether a signature over the set verifies with one of keys.
bool signed_by(const std::string& domain, const char* type, const ApexSet& set,
               const std::vector<std::string>& keys, std::time_t now) {
    for (const auto& sig : set.signatures) {
        for (const auto& key : keys) {
            if (dnssec::signature_verifies(domain, type, set.records, sig, key, now)) {
                return true;
            }
        }
    }
    return false;
}

// Everything judged of one server's sets on their own.
void judge_server(const Evidence& e, const Published& p, Alike& out) {
    const auto& cds = p.cds.records;
    const auto& cdnskey = p.cdnskey.records;
    const auto& keys = p.dnskey.records;
    if (cds.empty() != cdnskey.empty()) {
        out.add("CDS_ONE_TYPE_ONLY",
                {{"type", std::string(cds.empty() ? "CDNSKEY" : "CDS")},
                 {"missing", std::string(cds.empty() ? "CDS" : "CDNSKEY")}},
                p.server);
    }
    const bool cds_delete = std::any_of(cds.begin(), cds.end(), delete_cds);
    const bool cdnskey_delete = std::any_of(cdnskey.begin(), cdnskey.end(), delete_cdnskey);
    bool mixed = false;
    if (cds_delete && cds.size() > 1) {
        mixed = true;
        out.add("CDS_MIXED_DELETE", {{"type", std::string("CDS")}}, p.server);
    }
    if (cdnskey_delete && cdnskey.size() > 1) {
        mixed = true;
        out.add("CDS_MIXED_DELETE", {{"type", std::string("CDNSKEY")}}, p.server);
    }
    // The two sets must say the same: each CDS the digest of a CDNSKEY, each
    // CDNSKEY named by a CDS (RFC 7344 4).
    std::vector<std::string> unmatched;
    if (!cds.empty() && !cdnskey.empty() && !mixed) {
        if (cds_delete != cdnskey_delete) {
            unmatched.push_back(cds_delete ? "the CDS set is the delete form, the CDNSKEY set not"
                                           : "the CDNSKEY set is the delete form, the CDS set not");
        } else if (!cds_delete) {
            std::vector<char> named(cdnskey.size(), 0);
            for (const auto& text : cds) {
                const auto ds = dnssec::ds_facts(text);
                if (!ds) {
                    continue;
                }
                bool found = false;
                for (std::size_t k = 0; k < cdnskey.size(); ++k) {
                    const auto key = dnssec::dnskey_facts(cdnskey[k]);
                    if (!key || key->key_tag != ds->key_tag || key->algorithm != ds->algorithm) {
                        continue;
                    }
                    if (!computable(ds->digest_type) ||
                        dnssec::ds_digests_key(e.domain, text, cdnskey[k])) {
                        named[k] = 1;
                        found = true;
                    }
                }
                if (!found) {
                    unmatched.push_back("CDS " + key_text(ds->key_tag, ds->algorithm) +
                                        " names no CDNSKEY");
                }
            }
            for (std::size_t k = 0; k < cdnskey.size(); ++k) {
                const auto key = dnssec::dnskey_facts(cdnskey[k]);
                if (key && !named[k]) {
                    unmatched.push_back("CDNSKEY " + key_text(key->key_tag, key->algorithm) +
                                        " has no CDS");
                }
            }
        }
    }
    if (!unmatched.empty()) {
        out.add("CDS_CDNSKEY_MISMATCH", {{"detail", joined(unmatched)}}, p.server);
    }
    // Each names a key the zone publishes (RFC 7344 4.1): a parent that took
    // one that does not would break the chain. And that key signs the
    // DNSKEY set: else a DS made from it leads to no signature over the key
    // set, and the chain breaks all the same (Continuity, RFC 7344 4.1).
    const auto judge_key = [&](const char* type, const std::string& key_text_, int tag,
                               int algorithm) {
        const Args args{{"type", std::string(type)},
                        {"key_tag", number(tag)},
                        {"algorithm", number(algorithm)}};
        if (key_text_.empty()) {
            out.add("CDS_MATCHES_NO_DNSKEY", args, p.server);
        } else if (!p.dnskey.signatures.empty() &&
                   !signed_by(e.domain, "DNSKEY", p.dnskey, {key_text_}, e.asked)) {
            out.add("CDS_KEY_NOT_SIGNING_KEYS", args, p.server);
        }
    };
    if (!cds_delete) {
        for (const auto& text : cds) {
            const auto ds = dnssec::ds_facts(text);
            if (!ds || !computable(ds->digest_type)) {
                continue;
            }
            const auto named = std::find_if(keys.begin(), keys.end(), [&](const std::string& key) {
                return dnssec::ds_digests_key(e.domain, text, key);
            });
            judge_key("CDS", named == keys.end() ? std::string() : *named, ds->key_tag,
                      ds->algorithm);
        }
    }
    if (!cdnskey_delete) {
        for (const auto& text : cdnskey) {
            if (const auto key = dnssec::dnskey_facts(text)) {
                const bool published = std::find(keys.begin(), keys.end(), text) != keys.end();
                judge_key("CDNSKEY", published ? text : std::string(), key->key_tag,
                          key->algorithm);
            }
        }
    }
    // Signed by a key the parent's DS set names (RFC 7344 4.1; RFC 8078 3):
    // else the parent must not act on them. Without a DS set, by a key of
    // the zone's own; a zone with no keys has nothing to sign with.
    std::vector<std::string> signers;
    for (const auto& key : keys) {
        if (e.parent_ds.empty() ||
            std::any_of(e.parent_ds.begin(), e.parent_ds.end(), [&](const std::string& ds) {
                return dnssec::ds_digests_key(e.domain, ds, key);
            })) {
            signers.push_back(key);
        }
    }
    if (keys.empty() && e.parent_ds.empty()) {
        return;
    }
    for (const auto& [type, set] :
         {std::pair<const char*, const ApexSet*>{"CDS", &p.cds}, {"CDNSKEY", &p.cdnskey}}) {
        if (!set->records.empty() && !signed_by(e.domain, type, *set, signers, e.asked)) {
            out.add(e.parent_ds.empty() ? "CDS_UNSIGNED" : "CDS_NOT_SIGNED_BY_DS_KEY",
                    {{"type", std::string(type)}}, p.server);
        }
    }
}

} // namespace

void cds_cdnskey(const Evidence& e, Report& report) {
    std::vector<Published> published;
    for (std::size_t i = 0; i < e.servers.size(); ++i) {
        const ServerProbes& p = e.probes[i];
        if (!answered(p.cds) || !answered(p.cdnskey)) {
            continue;
        }
        published.push_back({i, apex_set(p.cds, e.domain, "CDS"),
                             apex_set(p.cdnskey, e.domain, "CDNSKEY"),
                             apex_set(p.dnskey, e.domain, "DNSKEY")});
    }
    if (published.empty()) {
        report.add(spec("CDS_UNKNOWN"));
        return;
    }
    if (std::all_of(published.begin(), published.end(), [](const Published& p) {
            return p.cds.records.empty() && p.cdnskey.records.empty();
        })) {
        report.add(spec("CDS_NONE"));
        return;
    }
    bool fine = true;
    compare_sets(e, published, "CDS", &Published::cds, report, fine);
    compare_sets(e, published, "CDNSKEY", &Published::cdnskey, report, fine);
    Alike found;
    bool deleting = false;
    for (const auto& p : published) {
        judge_server(e, p, found);
        if (std::any_of(p.cds.records.begin(), p.cds.records.end(), delete_cds) ||
            std::any_of(p.cdnskey.records.begin(), p.cdnskey.records.end(), delete_cdnskey)) {
            deleting = true;
        }
    }
    found.report(e, published.size(), report);
    if (!fine || found.any_but("CDS_ONE_TYPE_ONLY")) {
        return;
    }
    if (deleting) {
        report.add(spec("CDS_DELETE"));
    } else {
        report.add(spec("CDS_OK"));
    }
}

} // namespace quorvane::dns::health::dnssec_checks

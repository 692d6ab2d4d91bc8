#include "dns/dnssec/chain.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <utility>

#include "dns/client/client.h"
#include "dns/client/ldns_ptr.h"
#include "dns/delegation_cache.h"
#include "dns/dnssec/trust_anchor.h"
#include "dns/session.h"
#include "exec/parallel.h"

namespace quorvane::dns::dnssec {

namespace {

// ---- ldns helpers -------------------------------------------------------------

std::string name_text(const ldns_rdf* name) {
    return take_string(ldns_rdf2str(name));
}

std::string type_text(ldns_rr_type type) {
    return take_string(ldns_rr_type2str(type));
}

bool same_name(const ldns_rdf* a, const ldns_rdf* b) {
    return ldns_dname_compare(a, b) == 0;
}

ldns_rr_type covered_type(const ldns_rr* rrsig) {
    const ldns_rdf* covered = ldns_rr_rrsig_typecovered(rrsig);
    return covered ? ldns_rdf2rr_type(covered) : static_cast<ldns_rr_type>(0);
}

// Copies of the records of one section with the given type (and owner, when
// given; and covered type, for RRSIGs, when given).
RrListPtr records_of(const ldns_pkt* pkt, ldns_pkt_section section, ldns_rr_type type,
                     const ldns_rdf* owner = nullptr, ldns_rr_type covers = ldns_rr_type(0)) {
    RrListPtr out(ldns_rr_list_new());
    const ldns_rr_list* rrs = ldns_pkt_get_section_clone(pkt, section);
    const RrListPtr owned(const_cast<ldns_rr_list*>(rrs));
    for (std::size_t i = 0; rrs && i < ldns_rr_list_rr_count(rrs); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(rrs, i);
        if (ldns_rr_get_type(rr) != type || (owner && !same_name(ldns_rr_owner(rr), owner)) ||
            (covers != 0 && covered_type(rr) != covers)) {
            continue;
        }
        ldns_rr_list_push_rr(out.get(), ldns_rr_clone(rr));
    }
    return out;
}

std::size_t count(const ldns_rr_list* list) {
    return list ? ldns_rr_list_rr_count(list) : 0;
}

SignatureFacts signature_facts(const ldns_rr* rrsig) {
    SignatureFacts facts;
    facts.covers = type_text(covered_type(rrsig));
    facts.key_tag = ldns_rdf2native_int16(ldns_rr_rrsig_keytag(rrsig));
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_rrsig_algorithm(rrsig));
    facts.inception = ldns_rdf2native_time_t(ldns_rr_rrsig_inception(rrsig));
    facts.expiration = ldns_rdf2native_time_t(ldns_rr_rrsig_expiration(rrsig));
    return facts;
}

std::vector<SignatureFacts> signature_facts(const ldns_rr_list* rrsigs) {
    std::vector<SignatureFacts> out;
    for (std::size_t i = 0; i < count(rrsigs); ++i) {
        out.push_back(signature_facts(ldns_rr_list_rr(rrsigs, i)));
    }
    return out;
}

KeyFacts key_facts(const ldns_rr* key) {
    KeyFacts facts;
    facts.flags = ldns_rdf2native_int16(ldns_rr_dnskey_flags(key));
    facts.key_tag = ldns_calc_keytag(key);
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_dnskey_algorithm(key));
    facts.bits = ldns_rr_dnskey_key_size(key);
    return facts;
}

// Digest types this build computes: SHA-1, SHA-256, SHA-384.
bool digest_supported(uint8_t digest_type) {
    return digest_type == LDNS_SHA1 || digest_type == LDNS_SHA256 || digest_type == LDNS_SHA384;
}

bool algorithm_supported(uint8_t algorithm) {
    return ldns_key_algo_supported(algorithm) != 0;
}

DsFacts ds_facts(const ldns_rr* ds) {
    DsFacts facts;
    facts.key_tag = ldns_rdf2native_int16(ldns_rr_rdf(ds, 0));
    facts.algorithm = ldns_rdf2native_int8(ldns_rr_rdf(ds, 1));
    facts.digest_type = ldns_rdf2native_int8(ldns_rr_rdf(ds, 2));
    facts.supported = algorithm_supported(facts.algorithm) && digest_supported(facts.digest_type);
    return facts;
}

std::string window_text(const SignatureFacts& sig) {
    return "valid from " + utc_text(sig.inception) + " until " + utc_text(sig.expiration);
}

// ---- signatures over one record set ------------------------------------------

struct SetCheck {
    bool ok = false;
    int key_tag = -1;
    std::string reason;
    // The reason is a signature outside its validity window.
    bool out_of_window = false;
};

// Whether one of rrsigs over rrset verifies with one of keys at now. On
// failure, the most telling reason: a signature outside its validity window
// (with its dates) before one that does not verify, before one made by a key
// that is not among keys, before none at all.
SetCheck check_set(const ldns_rr_list* rrset, const ldns_rr_list* rrsigs, const ldns_rr_list* keys,
                   std::time_t now) {
    SetCheck best;
    int rank = 0; // of best's reason: 1 no trusted key, 2 bad signature, 3 out of window
    if (count(rrsigs) == 0) {
        best.reason = "the set carries no signature";
        return best;
    }
    const RrListPtr set(ldns_rr_list_clone(rrset));
    for (std::size_t i = 0; i < count(rrsigs); ++i) {
        ldns_rr* rrsig = ldns_rr_list_rr(rrsigs, i);
        const SignatureFacts facts = signature_facts(rrsig);
        bool any_key = false;
        for (std::size_t k = 0; k < count(keys); ++k) {
            ldns_rr* key = ldns_rr_list_rr(keys, k);
            if (ldns_calc_keytag(key) != facts.key_tag ||
                ldns_rdf2native_int8(ldns_rr_dnskey_algorithm(key)) != facts.algorithm) {
                continue;
            }
            any_key = true;
            const ldns_status status = ldns_verify_rrsig_time(set.get(), rrsig, key, now);
            if (status == LDNS_STATUS_OK) {
                return {true, facts.key_tag, {}};
            }
            if (status == LDNS_STATUS_CRYPTO_SIG_EXPIRED) {
                best = {false, facts.key_tag, "signature expired (" + window_text(facts) + ")",
                        true};
                rank = 3;
            } else if (status == LDNS_STATUS_CRYPTO_SIG_NOT_INCEPTED) {
                best = {false, facts.key_tag,
                        "signature not yet valid (" + window_text(facts) + ")", true};
                rank = 3;
            } else if (rank < 2) {
                best = {false, facts.key_tag,
                        std::string("signature does not verify (") +
                            ldns_get_errorstr_by_id(status) + ")"};
                rank = 2;
            }
        }
        if (!any_key && rank < 1) {
            best = {false, facts.key_tag,
                    "signed only by key tag " + std::to_string(facts.key_tag) +
                        ", which is not among the keys it must be signed with"};
            rank = 1;
        }
    }
    return best;
}

// ---- denial of existence -------------------------------------------------------

struct DenialCheck {
    bool ok = false;
    std::string kind; // "NSEC" or "NSEC3"
    int key_tag = -1;
    std::string reason;
};

// Whether the authority section of pkt proves, with NSEC or NSEC3 records
// signed by keys, that qname has no qtype set (or does not exist).
DenialCheck check_denial(const ldns_pkt* pkt, const ldns_rdf* qname, ldns_rr_type qtype,
                         const ldns_rr_list* keys, std::time_t now) {
    DenialCheck out;
    RrListPtr nsec3 = records_of(pkt, LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_NSEC3);
    RrListPtr nsec = records_of(pkt, LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_NSEC);
    const bool use_nsec3 = count(nsec3.get()) > 0;
    const ldns_rr_list* proof = use_nsec3 ? nsec3.get() : nsec.get();
    if (count(proof) == 0) {
        out.reason = "missing denial proof: no NSEC or NSEC3 record says so";
        return out;
    }
    out.kind = use_nsec3 ? "NSEC3" : "NSEC";
    const ldns_rr_type proof_type = use_nsec3 ? LDNS_RR_TYPE_NSEC3 : LDNS_RR_TYPE_NSEC;
    const RrListPtr all_sigs = records_of(pkt, LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_RRSIG);
    // Each proof record is its own set, signed on its own.
    for (std::size_t i = 0; i < count(proof); ++i) {
        const ldns_rdf* owner = ldns_rr_owner(ldns_rr_list_rr(proof, i));
        const RrListPtr set = records_of(pkt, LDNS_SECTION_AUTHORITY, proof_type, owner);
        const RrListPtr sigs =
            records_of(pkt, LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_RRSIG, owner, proof_type);
        const SetCheck check = check_set(set.get(), sigs.get(), keys, now);
        if (!check.ok) {
            out.key_tag = check.key_tag;
            out.reason = "bad denial proof: the " + out.kind + " record " + name_text(owner) +
                         " fails: " + check.reason;
            return out;
        }
    }
    RrPtr question(ldns_rr_new());
    ldns_rr_set_owner(question.get(), ldns_rdf_clone(qname));
    ldns_rr_set_type(question.get(), qtype);
    ldns_rr_set_class(question.get(), LDNS_RR_CLASS_IN);
    const RrListPtr proof_copy(ldns_rr_list_clone(proof));
    const ldns_status status =
        use_nsec3
            ? ldns_dnssec_verify_denial_nsec3(question.get(), proof_copy.get(), all_sigs.get(),
                                              ldns_pkt_get_rcode(pkt), qtype,
                                              ldns_rr_list_rr_count(ldns_pkt_answer(pkt)) == 0)
            : ldns_dnssec_verify_denial(question.get(), proof_copy.get(), all_sigs.get());
    if (status != LDNS_STATUS_OK) {
        out.reason = "bad denial proof: the " + out.kind + " records do not prove it (" +
                     ldns_get_errorstr_by_id(status) + ")";
        return out;
    }
    out.ok = true;
    return out;
}

// ---- questions ----------------------------------------------------------------

struct Reply {
    PacketPtr pkt; // null when no server gave a usable reply
    std::string error;
};

Reply ask_servers(const std::vector<Server>& servers, const std::string& name,
                  const std::string& type, const Session& session, const ChainSettings& settings,
                  std::vector<uint8_t>* wire);

// The smallest TTL of a reply's records, or 0 when it has none.
uint32_t smallest_ttl(const ldns_pkt* pkt) {
    uint32_t ttl = 0;
    bool any = false;
    for (const ldns_rr_list* section :
         {ldns_pkt_answer(pkt), ldns_pkt_authority(pkt), ldns_pkt_additional(pkt)}) {
        for (std::size_t i = 0; i < count(section); ++i) {
            const uint32_t t = ldns_rr_ttl(ldns_rr_list_rr(section, i));
            ttl = any ? std::min(ttl, t) : t;
            any = true;
        }
    }
    return ttl;
}

// Asks as ask_servers does; a question about the root or a top-level domain
// is answered from the run's cache when it holds an unexpired reply, and a
// NOERROR reply to one is kept there.
Reply ask(const std::vector<Server>& servers, const std::string& name, const std::string& type,
          const Session& session, const ChainSettings& settings) {
    const RdfPtr owner(ldns_dname_new_frm_str(name.c_str()));
    const bool top = session.delegations && owner && ldns_dname_label_count(owner.get()) <= 1;
    const std::string question = name + " " + type;
    if (top) {
        if (const auto kept = session.delegations->reply(question)) {
            ldns_pkt* parsed = nullptr;
            if (ldns_wire2pkt(&parsed, kept->data(), kept->size()) == LDNS_STATUS_OK) {
                return {PacketPtr(parsed), {}};
            }
        }
    }
    std::vector<uint8_t> wire;
    Reply out = ask_servers(servers, name, type, session, settings, top ? &wire : nullptr);
    if (top && out.pkt && ldns_pkt_get_rcode(out.pkt.get()) == LDNS_RCODE_NOERROR) {
        session.delegations->remember_reply(question, std::move(wire), smallest_ttl(out.pkt.get()));
    }
    return out;
}

// Asks servers in order for name/type with the DO bit; the first reply that
// is an answer or NXDOMAIN is taken (its bytes into wire, when given), any
// other RCODE passes the question on.
Reply ask_servers(const std::vector<Server>& servers, const std::string& name,
                  const std::string& type, const Session& session, const ChainSettings& settings,
                  std::vector<uint8_t>* wire) {
    Reply out;
    std::string failures;
    for (const Server& server : servers) {
        if (session.stop.stop_requested()) {
            out.error = "stopped";
            return out;
        }
        RawReply raw = session.exchange(server, name, type, settings.timeout);
        std::string failure;
        if (!raw.ok) {
            failure = raw.error;
        } else {
            ldns_pkt* parsed = nullptr;
            if (ldns_wire2pkt(&parsed, raw.message.data(), raw.message.size()) != LDNS_STATUS_OK) {
                failure = server.text() + ": the reply does not parse";
            } else {
                PacketPtr pkt(parsed);
                const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(pkt.get());
                if (rcode == LDNS_RCODE_NOERROR || rcode == LDNS_RCODE_NXDOMAIN) {
                    out.pkt = std::move(pkt);
                    if (wire) {
                        *wire = std::move(raw.message);
                    }
                    return out;
                }
                const auto* lookup = ldns_lookup_by_id(ldns_rcodes, rcode);
                failure = server.text() + " answered " +
                          (lookup ? lookup->name : "RCODE " + std::to_string(rcode));
            }
        }
        failures += (failures.empty() ? "" : "; ") + failure;
    }
    out.error = failures.empty() ? "no server to ask" : failures;
    return out;
}

struct Ask {
    std::vector<Server> servers;
    std::string name;
    std::string type;
};

// Runs the questions side by side on the session's executor (under its cap).
template <typename T>
std::vector<T> side_by_side(const Session& session, const ChainSettings& settings,
                            std::size_t count, const std::function<T(std::size_t)>& fn) {
    return exec::ordered_parallel_map_on<T>(session.executor.get(), count,
                                            std::max<std::size_t>(1, settings.max_in_flight), fn);
}

std::vector<Reply> ask_all(const std::vector<Ask>& questions, const Session& session,
                           const ChainSettings& settings) {
    return side_by_side<Reply>(session, settings, questions.size(), [&](std::size_t i) {
        return ask(questions[i].servers, questions[i].name, questions[i].type, session, settings);
    });
}

// ---- the walk ---------------------------------------------------------------------

class Walk {
public:
    Walk(const Session& session, const ChainSettings& settings, ChainResult& result)
        : session_(session), settings_(settings), result_(result),
          now_(settings.clock ? settings.clock() : std::time(nullptr)) {}

    // Validates the set of name and type; no type: SOA at a zone's apex,
    // else A.
    void run(const std::string& domain, const std::string& type);

private:
    void indeterminate(const std::string& zone, const std::string& rrset,
                       const std::string& error) {
        result_.verdict = Verdict::Indeterminate;
        result_.end = {zone, rrset, -1, "no usable reply: " + error};
    }
    void bogus(const std::string& zone, const std::string& rrset, int key_tag, std::string reason) {
        result_.verdict = Verdict::Bogus;
        result_.end = {zone, rrset, key_tag, std::move(reason)};
    }
    void insecure(const std::string& zone, const std::string& rrset, std::string reason) {
        result_.verdict = Verdict::Insecure;
        result_.end = {zone, rrset, -1, std::move(reason)};
    }

    // Checks the zone's DNSKEY reply against its trusted DS set; on success
    // keys_ holds the zone's key set. False when the walk ends here.
    bool check_keys(const ldns_rdf* zone, const Reply& reply);
    // The name servers' addresses a referral (or an answer) gives for zone,
    // asking the resolvers for those without glue.
    std::vector<Server> servers_of(const ldns_pkt* pkt, const ldns_rdf* zone);
    // The end of the chain: name's set of type at the zone's servers.
    void check_end(const ldns_rdf* zone, const ldns_rdf* name, ldns_rr_type type,
                   const Reply& reply);

    const Session& session_;
    const ChainSettings& settings_;
    ChainResult& result_;
    std::time_t now_;
    RrListPtr ds_;   // the trusted DS set of the current zone
    RrListPtr keys_; // the current zone's key set, once checked
};

bool Walk::check_keys(const ldns_rdf* zone, const Reply& reply) {
    const std::string zone_name = name_text(zone);
    const std::string rrset = zone_name + " DNSKEY";
    ZoneLink& link = result_.zones.back();
    if (!reply.pkt) {
        indeterminate(zone_name, rrset, reply.error);
        return false;
    }
    RrListPtr keys = records_of(reply.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_DNSKEY, zone);
    const RrListPtr sigs = records_of(reply.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_RRSIG,
                                      zone, LDNS_RR_TYPE_DNSKEY);
    for (std::size_t i = 0; i < count(keys.get()); ++i) {
        link.keys.push_back(key_facts(ldns_rr_list_rr(keys.get(), i)));
    }
    link.key_signatures = signature_facts(sigs.get());

    // The DS records this build can check; when there are none, the zone is
    // as good as unsigned to it (RFC 6840 section 5.2, RFC 4035 section 5.2).
    RrListPtr named(ldns_rr_list_new()); // the keys a usable DS names
    bool any_supported = false;
    for (std::size_t d = 0; d < count(ds_.get()); ++d) {
        const ldns_rr* ds = ldns_rr_list_rr(ds_.get(), d);
        DsFacts& facts = link.ds[d];
        if (!facts.supported) {
            continue;
        }
        any_supported = true;
        facts.checked = true;
        for (std::size_t k = 0; k < count(keys.get()); ++k) {
            const ldns_rr* key = ldns_rr_list_rr(keys.get(), k);
            if (ldns_rr_compare_ds(ds, key)) {
                facts.matched = true;
                ldns_rr_list_push_rr(named.get(), ldns_rr_clone(key));
            }
        }
    }
    if (!any_supported) {
        std::string algorithms;
        for (const DsFacts& facts : link.ds) {
            algorithms += (algorithms.empty() ? "" : ", ") + std::to_string(facts.algorithm) + "/" +
                          std::to_string(facts.digest_type);
        }
        insecure(zone_name, zone_name + " DS",
                 "the DS set names only algorithms or digest types this build cannot validate "
                 "(algorithm/digest type " +
                     algorithms + ")");
        return false;
    }
    if (count(named.get()) == 0) {
        int tag = -1;
        for (const DsFacts& facts : link.ds) {
            if (facts.supported) {
                tag = facts.key_tag;
                break;
            }
        }
        bogus(zone_name, rrset, tag,
              count(keys.get()) == 0 ? "no DS digest matches any DNSKEY: the zone publishes none"
                                     : "no DS digest matches any DNSKEY");
        return false;
    }
    const SetCheck check = check_set(keys.get(), sigs.get(), named.get(), now_);
    if (!check.ok) {
        const bool window = check.out_of_window;
        // The key the DS names is the broken link, unless its own signature
        // is merely out of its window.
        const int named_tag = ldns_calc_keytag(ldns_rr_list_rr(named.get(), 0));
        bogus(zone_name, rrset, window ? check.key_tag : named_tag,
              window ? check.reason
                     : "no valid RRSIG over the DNSKEY set from a key the DS names (" +
                           check.reason + ")");
        return false;
    }
    keys_ = std::move(keys);
    return true;
}

std::vector<Server> Walk::servers_of(const ldns_pkt* pkt, const ldns_rdf* zone) {
    RrListPtr ns = records_of(pkt, LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_NS, zone);
    if (count(ns.get()) == 0) {
        ns = records_of(pkt, LDNS_SECTION_ANSWER, LDNS_RR_TYPE_NS, zone);
    }
    std::vector<Server> servers;
    std::vector<std::string> without_glue;
    for (std::size_t i = 0; i < count(ns.get()); ++i) {
        const ldns_rdf* host = ldns_rr_rdf(ldns_rr_list_rr(ns.get(), i), 0);
        const RrListPtr glue = records_of(pkt, LDNS_SECTION_ADDITIONAL, LDNS_RR_TYPE_A, host);
        for (std::size_t g = 0; g < count(glue.get()); ++g) {
            const std::string address = name_text(ldns_rr_rdf(ldns_rr_list_rr(glue.get(), g), 0));
            if (auto server = parse_server(address, settings_.discovered_port)) {
                servers.push_back(*server);
            }
        }
        if (count(glue.get()) == 0) {
            without_glue.push_back(name_text(host));
        }
    }
    if (!without_glue.empty()) {
        const ResolverProfile profile = ResolverProfile::from_servers(
            settings_.resolvers, settings_.timeout, settings_.timeout);
        const auto found =
            side_by_side<Outcome>(session_, settings_, without_glue.size(), [&](std::size_t i) {
                return session_.resolve(profile, without_glue[i], "A");
            });
        for (const Outcome& outcome : found) {
            for (const std::string& address : outcome.records) {
                if (auto server = parse_server(address, settings_.discovered_port)) {
                    servers.push_back(*server);
                }
            }
        }
    }
    return servers;
}

void Walk::check_end(const ldns_rdf* zone, const ldns_rdf* name, ldns_rr_type type,
                     const Reply& reply) {
    const std::string zone_name = name_text(zone);
    const std::string rrset = name_text(name) + " " + type_text(type);
    result_.end_rrset = rrset;
    if (!reply.pkt) {
        indeterminate(zone_name, rrset, reply.error);
        return;
    }
    const RrListPtr set = records_of(reply.pkt.get(), LDNS_SECTION_ANSWER, type, name);
    if (count(set.get()) == 0) {
        // No such set, or no such name: the zone must prove it.
        const DenialCheck denial = check_denial(reply.pkt.get(), name, type, keys_.get(), now_);
        if (!denial.ok) {
            bogus(zone_name, rrset, denial.key_tag, denial.reason);
            return;
        }
        result_.end_rrset =
            rrset + (ldns_pkt_get_rcode(reply.pkt.get()) == LDNS_RCODE_NXDOMAIN
                         ? " (the name does not exist, proven by " + denial.kind + ")"
                         : " (no such set, proven by " + denial.kind + ")");
        result_.verdict = Verdict::Secure;
        return;
    }
    const RrListPtr sigs =
        records_of(reply.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_RRSIG, name, type);
    result_.end_signatures = signature_facts(sigs.get());
    const SetCheck check = check_set(set.get(), sigs.get(), keys_.get(), now_);
    if (!check.ok) {
        bogus(zone_name, rrset, check.key_tag, check.reason);
        return;
    }
    result_.verdict = Verdict::Secure;
}

void Walk::run(const std::string& domain, const std::string& type) {
    const RdfPtr name(ldns_dname_new_frm_str(domain.c_str()));
    if (!name || domain.empty()) {
        result_.domain = domain;
        result_.end = {"", "", -1, "not a valid domain name: " + domain};
        return;
    }
    const ldns_rr_type asked_type =
        type.empty() ? ldns_rr_type(0) : ldns_get_rr_type_by_name(type.c_str());
    if (!type.empty() && asked_type == 0) {
        result_.domain = domain;
        result_.end = {"", "", -1, "not a record type: " + type};
        return;
    }
    ldns_dname2canonical(name.get());
    result_.domain = name_text(name.get());

    TrustAnchor anchor = load_trust_anchor(settings_.trust_anchor, settings_.system_trust_anchor);
    if (!anchor.error.empty()) {
        result_.end = {".", ". DS", -1, anchor.error};
        return;
    }
    result_.anchor = anchor.description;
    ds_ = std::move(anchor.ds);

    std::vector<Server> servers;
    for (const std::string& text : settings_.root_servers) {
        if (auto server = parse_server(text)) {
            servers.push_back(*server);
        }
    }
    RdfPtr zone(ldns_dname_new_frm_str("."));
    const uint8_t labels = ldns_dname_label_count(name.get());

    ZoneLink root;
    root.zone = ".";
    root.from_anchor = true;
    for (std::size_t d = 0; d < count(ds_.get()); ++d) {
        root.ds.push_back(ds_facts(ldns_rr_list_rr(ds_.get(), d)));
    }
    result_.zones.push_back(std::move(root));
    bool keys_checked = false;

    // One round of questions per step down: the zone's keys (once), and for
    // the next name below it the NS set (is it a cut?) and the DS set, or,
    // below the last cut, the name's own set.
    for (uint8_t depth = 1;; ++depth) {
        const std::string zone_name = name_text(zone.get());
        const bool at_end = depth > labels;
        const RdfPtr child(at_end ? nullptr : ldns_dname_clone_from(name.get(), labels - depth));
        const std::string child_name = child ? name_text(child.get()) : "";
        const ldns_rr_type end_type = asked_type != 0                     ? asked_type
                                      : same_name(zone.get(), name.get()) ? LDNS_RR_TYPE_SOA
                                                                          : LDNS_RR_TYPE_A;

        std::vector<Ask> questions;
        if (!keys_checked) {
            questions.push_back({servers, zone_name, "DNSKEY"});
        }
        if (at_end) {
            questions.push_back({servers, result_.domain, type_text(end_type)});
        } else {
            questions.push_back({servers, child_name, "NS"});
            questions.push_back({servers, child_name, "DS"});
        }
        const std::vector<Reply> replies = ask_all(questions, session_, settings_);
        std::size_t next = 0;
        if (!keys_checked) {
            if (!check_keys(zone.get(), replies[next++])) {
                return;
            }
            keys_checked = true;
        }
        if (at_end) {
            check_end(zone.get(), name.get(), end_type, replies[next]);
            return;
        }
        const Reply& ns = replies[next];
        const Reply& ds = replies[next + 1];
        if (!ns.pkt) {
            indeterminate(zone_name, child_name + " NS", ns.error);
            return;
        }
        if (ldns_pkt_get_rcode(ns.pkt.get()) == LDNS_RCODE_NXDOMAIN) {
            // Nothing at or below this name: the zone's proof is the end.
            result_.end_rrset = result_.domain;
            const DenialCheck denial =
                check_denial(ns.pkt.get(), child.get(), LDNS_RR_TYPE_NS, keys_.get(), now_);
            if (!denial.ok) {
                bogus(zone_name, child_name + " NS", denial.key_tag, denial.reason);
                return;
            }
            result_.end_rrset = result_.domain + " (does not exist, proven by " + denial.kind + ")";
            result_.verdict = Verdict::Secure;
            return;
        }
        const bool cut =
            count(records_of(ns.pkt.get(), LDNS_SECTION_AUTHORITY, LDNS_RR_TYPE_NS, child.get())
                      .get()) > 0 ||
            count(
                records_of(ns.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_NS, child.get()).get()) >
                0;
        if (!cut) {
            continue;
        }

        ZoneLink link;
        link.zone = child_name;
        const std::string ds_rrset = child_name + " DS";
        if (!ds.pkt) {
            result_.zones.push_back(std::move(link));
            indeterminate(zone_name, ds_rrset, ds.error);
            return;
        }
        RrListPtr ds_set =
            records_of(ds.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_DS, child.get());
        const RrListPtr ds_sigs = records_of(ds.pkt.get(), LDNS_SECTION_ANSWER, LDNS_RR_TYPE_RRSIG,
                                             child.get(), LDNS_RR_TYPE_DS);
        for (std::size_t d = 0; d < count(ds_set.get()); ++d) {
            link.ds.push_back(ds_facts(ldns_rr_list_rr(ds_set.get(), d)));
        }
        link.ds_signatures = signature_facts(ds_sigs.get());
        if (count(ds_set.get()) == 0) {
            const DenialCheck denial =
                check_denial(ds.pkt.get(), child.get(), LDNS_RR_TYPE_DS, keys_.get(), now_);
            link.ds_denial = denial.ok ? denial.kind : "";
            result_.zones.push_back(std::move(link));
            if (!denial.ok) {
                bogus(zone_name, ds_rrset, denial.key_tag, denial.reason);
            } else {
                insecure(child_name, ds_rrset,
                         zone_name + " proves with " + denial.kind + " that " + child_name +
                             " has no DS record: the zone is unsigned");
            }
            return;
        }
        result_.zones.push_back(std::move(link));
        const SetCheck check = check_set(ds_set.get(), ds_sigs.get(), keys_.get(), now_);
        if (!check.ok) {
            bogus(zone_name, ds_rrset, check.key_tag,
                  "the DS set's signature failed at the parent: " + check.reason);
            return;
        }
        std::vector<Server> child_servers = servers_of(ns.pkt.get(), child.get());
        if (child_servers.empty()) {
            indeterminate(child_name, child_name + " NS",
                          "no address found for any name server of " + child_name);
            return;
        }
        servers = std::move(child_servers);
        ds_ = std::move(ds_set);
        keys_.reset();
        keys_checked = false;
        zone = RdfPtr(ldns_rdf_clone(child.get()));
    }
}

} // namespace

const char* verdict_name(Verdict verdict) {
    switch (verdict) {
    case Verdict::Secure:
        return "secure";
    case Verdict::Insecure:
        return "insecure";
    case Verdict::Bogus:
        return "bogus";
    case Verdict::Indeterminate:
        break;
    }
    return "indeterminate";
}

std::string utc_text(std::time_t when) {
    std::tm parts{};
    if (!gmtime_r(&when, &parts)) {
        return std::to_string(when);
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, length);
}

ChainResult validate_chain(const Session& session, const ChainSettings& settings,
                           const std::string& name, const std::string& type) {
    ChainResult result;
    try {
        Walk(session, settings, result).run(name, type);
    } catch (const std::exception& e) {
        result.verdict = Verdict::Indeterminate;
        result.end.reason = std::string("validation failed: ") + e.what();
    }
    return result;
}

} // namespace quorvane::dns::dnssec

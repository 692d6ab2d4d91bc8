#include "dns/client/message.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "dns/client/ldns_ptr.h"
#include "dns/client/names.h"
#include "dns/client/record_text.h"

namespace quorvane::dns {

namespace {

constexpr int MAX_CHAIN = 16;
constexpr std::size_t HEADER_SIZE = 12;

uint16_t wire_id(const std::vector<uint8_t>& bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Parses a message of at least a header; null when it does not parse. The
// additional section is left unread (its count is set to zero in a copy):
// nothing here uses it, and ldns leaks a TSIG record when a reply carries more
// than one there. with_additional reads it too, for the one caller that needs
// it (a referral's glue, a reply's OPT record).
PacketPtr parse(const std::vector<uint8_t>& bytes, bool with_additional = false) {
    if (bytes.size() < HEADER_SIZE) {
        return nullptr;
    }
    std::vector<uint8_t> wire = bytes;
    if (!with_additional) {
        wire[10] = 0;
        wire[11] = 0;
    }
    ldns_pkt* raw = nullptr;
    if (ldns_wire2pkt(&raw, wire.data(), wire.size()) != LDNS_STATUS_OK) {
        return nullptr;
    }
    return PacketPtr(raw);
}

std::string rcode_text(int rcode) {
    switch (rcode) {
    case LDNS_RCODE_FORMERR:
        return "FORMERR";
    case LDNS_RCODE_SERVFAIL:
        return "SERVFAIL";
    case LDNS_RCODE_NOTIMPL:
        return "NOTIMP";
    case LDNS_RCODE_REFUSED:
        return "REFUSED";
    case 16:
        return "BADVERS"; // an extended RCODE: the OPT record holds its upper bits
    default:
        return "RCODE " + std::to_string(rcode);
    }
}

Outcome failure(std::string message) {
    Outcome out;
    out.status = Outcome::Status::Failure;
    out.message = std::move(message);
    return out;
}

} // namespace

struct Question::Wire {
    RdfPtr name;
    ldns_rr_type type = static_cast<ldns_rr_type>(0);
    ldns_rr_class klass = LDNS_RR_CLASS_IN;

    // The record texts of the asked type at the name in the answer section,
    // following a CNAME chain inside the answer (for CNAME questions, the CNAME
    // itself). No value when the chain loops or runs too long.
    std::optional<std::vector<std::string>> extract_answer(const ldns_pkt* reply) const {
        const ldns_rr_list* answer = ldns_pkt_answer(reply);
        const std::size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
        const ldns_rdf* current = name.get();
        for (int hop = 0; hop <= MAX_CHAIN; ++hop) {
            std::vector<std::string> texts;
            const ldns_rdf* alias_target = nullptr;
            for (std::size_t i = 0; i < count; ++i) {
                const ldns_rr* rr = ldns_rr_list_rr(answer, i);
                if (ldns_rr_get_class(rr) != LDNS_RR_CLASS_IN ||
                    ldns_dname_compare(ldns_rr_owner(rr), current) != 0) {
                    continue;
                }
                if (ldns_rr_get_type(rr) == type) {
                    texts.push_back(record_text(rr));
                } else if (ldns_rr_get_type(rr) == LDNS_RR_TYPE_CNAME && !alias_target &&
                           ldns_rr_rd_count(rr) == 1) {
                    alias_target = ldns_rr_rdf(rr, 0);
                }
            }
            if (!texts.empty() || type == LDNS_RR_TYPE_CNAME || !alias_target) {
                return texts;
            }
            current = alias_target;
        }
        return std::nullopt;
    }
};

Question::Question(const std::string& name, const std::string& type, bool chaos)
    : wire_(std::make_unique<Wire>()) {
    WireName wire_name = make_wire_name(name);
    if (!wire_name.rdf) {
        error_ = wire_name.error;
        return;
    }
    wire_->type = ldns_get_rr_type_by_name(type.c_str());
    if (wire_->type == 0) {
        error_ = "Unknown record type " + type;
        return;
    }
    wire_->name = std::move(wire_name.rdf);
    wire_->klass = chaos ? LDNS_RR_CLASS_CH : LDNS_RR_CLASS_IN;
    text_ = take_string(ldns_rdf2str(wire_->name.get())) + (chaos ? " CH " : " IN ") + type;
}

Question::~Question() = default;
Question::Question(Question&&) noexcept = default;
Question& Question::operator=(Question&&) noexcept = default;

bool Question::asks_cname() const {
    return wire_->type == LDNS_RR_TYPE_CNAME;
}

std::vector<uint8_t> Question::query(uint16_t id, uint16_t payload, bool dnssec_ok) const {
    return query(id, payload, dnssec_ok, true);
}

std::vector<uint8_t> Question::query(uint16_t id, uint16_t payload, bool dnssec_ok,
                                     bool recursion_desired) const {
    return query(id, payload, dnssec_ok, recursion_desired, {});
}

std::vector<uint8_t> Question::query(uint16_t id, uint16_t payload, bool dnssec_ok,
                                     bool recursion_desired, const EdnsExtras& extras) const {
    if (!error_.empty()) {
        return {};
    }
    PacketPtr pkt(ldns_pkt_query_new(ldns_rdf_clone(wire_->name.get()), wire_->type, wire_->klass,
                                     recursion_desired ? LDNS_RD : 0));
    if (!pkt) {
        return {};
    }
    ldns_pkt_set_id(pkt.get(), id);
    ldns_pkt_set_edns_udp_size(pkt.get(), payload);
    if (payload > 0) {
        // The flags beyond DO first: setting them sets the whole field.
        ldns_pkt_set_edns_z(pkt.get(), static_cast<uint16_t>(extras.flags & 0x7fff));
        ldns_pkt_set_edns_version(pkt.get(), extras.version);
        if (dnssec_ok) {
            ldns_pkt_set_edns_do(pkt.get(), true);
        }
        if (extras.option != 0) {
            // One option of no data: its code and a length of 0.
            const uint8_t option[4] = {static_cast<uint8_t>(extras.option >> 8),
                                       static_cast<uint8_t>(extras.option & 0xff), 0, 0};
            ldns_rdf* data = ldns_rdf_new_frm_data(LDNS_RDF_TYPE_UNKNOWN, sizeof option, option);
            if (data == nullptr) {
                return {};
            }
            ldns_pkt_set_edns_data(pkt.get(), data); // the packet owns it now
        }
    }
    uint8_t* wire = nullptr;
    std::size_t size = 0;
    if (ldns_pkt2wire(&wire, pkt.get(), &size) != LDNS_STATUS_OK) {
        return {};
    }
    MallocPtr<uint8_t> owned(wire);
    return std::vector<uint8_t>(wire, wire + size);
}

ReplyMatch Question::match(const std::vector<uint8_t>& bytes, uint16_t id,
                           bool accept_failure_without_question) const {
    if (!error_.empty() || bytes.size() < HEADER_SIZE || wire_id(bytes) != id) {
        return ReplyMatch::Foreign;
    }
    const PacketPtr reply = parse(bytes);
    if (!reply) {
        return ReplyMatch::Malformed;
    }
    if (!ldns_pkt_qr(reply.get())) {
        return ReplyMatch::Foreign;
    }
    const ldns_rr_list* question = ldns_pkt_question(reply.get());
    const std::size_t asked = question ? ldns_rr_list_rr_count(question) : 0;
    const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(reply.get());
    if (asked == 0 && accept_failure_without_question && rcode != LDNS_RCODE_NOERROR &&
        rcode != LDNS_RCODE_NXDOMAIN) {
        return ReplyMatch::Reply;
    }
    if (asked != 1) {
        return ReplyMatch::Foreign;
    }
    const ldns_rr* rr = ldns_rr_list_rr(question, 0);
    const bool same = ldns_rr_get_type(rr) == wire_->type &&
                      ldns_rr_get_class(rr) == wire_->klass &&
                      ldns_dname_compare(ldns_rr_owner(rr), wire_->name.get()) == 0;
    return same ? ReplyMatch::Reply : ReplyMatch::Foreign;
}

bool Question::truncated(const std::vector<uint8_t>& bytes) {
    // A flag of the header, read where it stands: the reply was parsed when
    // it matched and need not be parsed again for one bit.
    return bytes.size() >= HEADER_SIZE && LDNS_TC_WIRE(bytes.data()) != 0;
}

namespace {

// A reply that answers nothing (its answer section empty: an alias there is
// the server's own data about the name) and names, in its authority section,
// the name servers of one zone (and no SOA, which would make it a negative
// answer): the zone and its NS records' smallest TTL.
void note_referral(const ldns_pkt* reply, Outcome& outcome) {
    const ldns_rr_list* authority = ldns_pkt_authority(reply);
    const std::size_t count = authority ? ldns_rr_list_rr_count(authority) : 0;
    const ldns_rdf* zone = nullptr;
    std::uint32_t ttl = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(authority, i);
        switch (ldns_rr_get_type(rr)) {
        case LDNS_RR_TYPE_SOA:
            return;
        case LDNS_RR_TYPE_NS:
            if (zone == nullptr) {
                zone = ldns_rr_owner(rr);
                ttl = ldns_rr_ttl(rr);
            } else if (ldns_dname_compare(zone, ldns_rr_owner(rr)) != 0) {
                return; // NS sets of two zones: no single referral
            } else {
                ttl = std::min(ttl, ldns_rr_ttl(rr));
            }
            break;
        default:
            break;
        }
    }
    if (zone == nullptr) {
        return;
    }
    std::string name = take_string(ldns_rdf2str(zone));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    outcome.referral_zone = std::move(name);
    outcome.referral_ttl = ttl;
}

} // namespace

Outcome Question::judge(const std::vector<uint8_t>& bytes) const {
    const PacketPtr reply = parse(bytes);
    if (!reply || !error_.empty()) {
        return failure(": malformed reply");
    }
    const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(reply.get());
    if (rcode == LDNS_RCODE_NXDOMAIN) {
        return {Outcome::Status::NxDomain, {}, {}};
    }
    if (rcode != LDNS_RCODE_NOERROR) {
        return failure(" answered " + rcode_text(rcode));
    }
    auto records = wire_->extract_answer(reply.get());
    if (!records) {
        return failure(": CNAME chain in the answer loops or is too long");
    }
    Outcome outcome{Outcome::Status::Answer, std::move(*records), {}};
    const ldns_rr_list* answer = ldns_pkt_answer(reply.get());
    if (outcome.records.empty() && !ldns_pkt_aa(reply.get()) &&
        (answer == nullptr || ldns_rr_list_rr_count(answer) == 0)) {
        note_referral(reply.get(), outcome);
    }
    return outcome;
}

std::optional<Question::Header> Question::header(const std::vector<uint8_t>& bytes) {
    const PacketPtr reply = parse(bytes);
    if (!reply) {
        return std::nullopt;
    }
    Header out;
    int rcode = ldns_pkt_get_rcode(reply.get());
    out.authoritative = ldns_pkt_aa(reply.get());
    out.recursion_available = ldns_pkt_ra(reply.get());
    // parse() leaves the additional section out, and the OPT record with it:
    // read the whole message for what that record says.
    if (const PacketPtr whole = parse(bytes, true); whole && ldns_pkt_edns(whole.get())) {
        const ldns_pkt* pkt = whole.get();
        out.edns = true;
        // The OPT record holds the upper eight bits of a twelve-bit RCODE.
        rcode |= ldns_pkt_edns_extended_rcode(pkt) << 4;
        out.edns_version = ldns_pkt_edns_version(pkt);
        out.edns_payload = ldns_pkt_edns_udp_size(pkt);
        out.edns_flags = static_cast<uint16_t>(ldns_pkt_edns_z(pkt) & 0x7fff);
        if (const ldns_rdf* data = ldns_pkt_edns_data(pkt)) {
            // Options are code (2 octets), length (2), data, one after another.
            const uint8_t* at = ldns_rdf_data(data);
            std::size_t left = ldns_rdf_size(data);
            while (left >= 4) {
                out.edns_options.push_back(static_cast<uint16_t>((at[0] << 8) | at[1]));
                const std::size_t length = static_cast<std::size_t>((at[2] << 8) | at[3]);
                if (length > left - 4) {
                    break;
                }
                at += 4 + length;
                left -= 4 + length;
            }
        }
    }
    out.rcode = rcode == LDNS_RCODE_NOERROR    ? "NOERROR"
                : rcode == LDNS_RCODE_NXDOMAIN ? "NXDOMAIN"
                                               : rcode_text(rcode);
    const ldns_rr_list* question = ldns_pkt_question(reply.get());
    if (question != nullptr && ldns_rr_list_rr_count(question) > 0) {
        out.question = take_string(ldns_rdf2str(ldns_rr_owner(ldns_rr_list_rr(question, 0))));
    }
    return out;
}

std::vector<RecordSet> Question::section_sets(const std::vector<uint8_t>& bytes, Section section) {
    std::vector<RecordSet> sets;
    const PacketPtr reply = parse(bytes, section == Section::Additional);
    if (!reply) {
        return sets;
    }
    const ldns_rr_list* answer = section == Section::Answer      ? ldns_pkt_answer(reply.get())
                                 : section == Section::Authority ? ldns_pkt_authority(reply.get())
                                                                 : ldns_pkt_additional(reply.get());
    const std::size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
    struct Key {
        const ldns_rdf* owner;
        ldns_rr_type type;
        ldns_rr_type covered;
    };
    std::vector<Key> keys;
    for (std::size_t i = 0; i < count; ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(answer, i);
        const ldns_rr_type t = ldns_rr_get_type(rr);
        ldns_rr_type covered = static_cast<ldns_rr_type>(0);
        if (t == LDNS_RR_TYPE_RRSIG && ldns_rr_rd_count(rr) > 0) {
            covered = ldns_rdf2rr_type(ldns_rr_rdf(rr, 0));
        }
        auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
            return k.type == t && k.covered == covered &&
                   ldns_dname_compare(k.owner, ldns_rr_owner(rr)) == 0;
        });
        const auto index = static_cast<std::size_t>(it - keys.begin());
        if (it == keys.end()) {
            keys.push_back({ldns_rr_owner(rr), t, covered});
            sets.push_back(
                {take_string(ldns_rdf2str(ldns_rr_owner(rr))), type_name(t), {}, ldns_rr_ttl(rr)});
        }
        sets[index].records.push_back(record_text(rr));
        sets[index].ttl = std::min(sets[index].ttl, ldns_rr_ttl(rr));
    }
    return sets;
}

Outcome interpret_reply(const std::vector<uint8_t>& bytes, const std::string& name,
                        const std::string& type) {
    const Question q(name, type);
    if (!q.error().empty()) {
        Outcome out;
        out.status = Outcome::Status::NotAsked;
        out.message = q.error();
        return out;
    }
    if (bytes.size() < HEADER_SIZE) {
        return failure("malformed reply");
    }
    switch (q.match(bytes, wire_id(bytes))) {
    case ReplyMatch::Malformed:
        return failure("malformed reply");
    case ReplyMatch::Foreign:
        return failure("reply does not match the query");
    case ReplyMatch::Reply:
        break;
    }
    Outcome verdict = q.judge(bytes);
    if (verdict.status == Outcome::Status::Failure) {
        verdict.message = "server" + verdict.message;
    }
    return verdict;
}

} // namespace quorvane::dns

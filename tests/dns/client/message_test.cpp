// Replies judged on their own bytes: the cases the reply fuzzer found, kept as
// regular tests.

#include "dns/client/message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dns/client/ldns_ptr.h"

namespace dns = quorvane::dns;
using Status = dns::Outcome::Status;

namespace {

// A corpus input of the reply fuzzer: its first byte picks the type, the rest
// is the reply.
std::vector<uint8_t> corpus_reply(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_REPLY_CORPUS) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.empty() ? bytes : std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
}

// A reply whose additional section holds two TSIG records: it must be read
// without them (the additional section is never parsed), so nothing leaks and
// the answer is still read.
TEST(Message, AdditionalSectionIsNeverRead) {
    const auto reply = corpus_reply("two-tsig-records-in-additional");
    ASSERT_GT(reply.size(), 12u);
    const auto outcome = dns::interpret_reply(reply, "example.test", "TXT");
    EXPECT_EQ(outcome.status, Status::Answer) << outcome.message;
    EXPECT_EQ(outcome.records.size(), 1u);
}

// A NOERROR reply to "NS name" with the given sections and AA bit.
std::vector<uint8_t> ns_reply(const std::string& name, bool authoritative,
                              const std::vector<std::string>& answer,
                              const std::vector<std::string>& authority) {
    dns::PacketPtr pkt(ldns_pkt_query_new(ldns_dname_new_frm_str(name.c_str()), LDNS_RR_TYPE_NS,
                                          LDNS_RR_CLASS_IN, 0));
    ldns_pkt_set_id(pkt.get(), 7);
    ldns_pkt_set_qr(pkt.get(), true);
    ldns_pkt_set_aa(pkt.get(), authoritative);
    for (const auto& [section, records] :
         {std::pair{LDNS_SECTION_ANSWER, &answer}, {LDNS_SECTION_AUTHORITY, &authority}}) {
        for (const auto& text : *records) {
            ldns_rr* rr = nullptr;
            EXPECT_EQ(ldns_rr_new_frm_str(&rr, text.c_str(), 0, nullptr, nullptr), LDNS_STATUS_OK)
                << text;
            ldns_pkt_push_rr(pkt.get(), section, rr);
        }
    }
    uint8_t* wire = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(ldns_pkt2wire(&wire, pkt.get(), &size), LDNS_STATUS_OK);
    const dns::MallocPtr<uint8_t> owned(wire);
    return {wire, wire + size};
}

// A referral hands the question on: no AA, nothing in the answer section, one
// zone's NS set in the authority section and no SOA. Every other empty answer
// (a negative answer with SOA and NS, an authoritative one, an alias) says
// something of the name itself, and is no referral.
TEST(Message, OnlyAReplyThatHandsTheQuestionOnIsAReferral) {
    const std::string ns_a = "test. 600 IN NS a.tld.test.";
    const std::string ns_b = "test. 300 IN NS b.tld.test.";
    const std::string soa = "test. 900 IN SOA a.tld.test. h.test. 1 7200 3600 1209600 300";
    struct Case {
        const char* what;
        bool authoritative;
        std::vector<std::string> answer;
        std::vector<std::string> authority;
        std::string zone; // empty: no referral
        std::uint32_t ttl;
    };
    const std::vector<Case> cases = {
        {"a referral", false, {}, {ns_a, ns_b}, "test.", 300},
        {"SOA, then NS", false, {}, {soa, ns_a}, "", 0},
        {"NS, then SOA", false, {}, {ns_a, soa}, "", 0},
        {"authoritative", true, {}, {ns_a}, "", 0},
        {"NS sets of two zones", false, {}, {ns_a, "d.test. 300 IN NS ns.d.test."}, "", 0},
        {"an alias in the answer", false, {"www.d.test. 300 IN CNAME x.other."}, {ns_a}, "", 0},
        {"an empty authority", false, {}, {}, "", 0},
    };
    for (const auto& c : cases) {
        const auto outcome = dns::interpret_reply(
            ns_reply("www.d.test", c.authoritative, c.answer, c.authority), "www.d.test", "NS");
        EXPECT_EQ(outcome.status, Status::Answer) << c.what << ": " << outcome.message;
        EXPECT_TRUE(outcome.records.empty()) << c.what;
        EXPECT_EQ(outcome.referral_zone, c.zone) << c.what;
        EXPECT_EQ(outcome.referral_ttl, c.ttl) << c.what;
    }
}

} // namespace

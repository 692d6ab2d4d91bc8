// The referral's size as zone health works it out, against the same message
// packed by ldns (which compresses names as servers do).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dns/client/ldns_ptr.h"
#include "dns/health/delegation/referral.h"

using quorvane::dns::MallocPtr;
using quorvane::dns::PacketPtr;
using quorvane::dns::RdfPtr;
using quorvane::dns::health::delegation::longest_name_below;
using quorvane::dns::health::delegation::referral_size;

namespace {

// Names are held without the trailing dot, which packed_size adds. A host with both an IPv4 and an
// IPv6 address has two glue entries under the same name.
struct Referral {
    std::string domain;
    std::vector<std::string> ns;
    std::vector<std::pair<std::string, std::string>> glue;
};

// The referral packed by ldns: its size on the wire.
std::size_t packed_size(const std::string& question, const Referral& r) {
    // The packet takes over the question name without copying it, so the name is not freed here.
    PacketPtr pkt(ldns_pkt_query_new(ldns_dname_new_frm_str((question + ".").c_str()),
                                     LDNS_RR_TYPE_NS, LDNS_RR_CLASS_IN, 0));
    const auto push = [&pkt](ldns_pkt_section section, const std::string& text) {
        ldns_rr* rr = nullptr;
        EXPECT_EQ(ldns_rr_new_frm_str(&rr, text.c_str(), 3600, nullptr, nullptr), LDNS_STATUS_OK)
            << text;
        // The packet keeps this pointer, so the record must not be freed after the push.
        ldns_pkt_push_rr(pkt.get(), section, rr);
    };
    for (const auto& name : r.ns) {
        push(LDNS_SECTION_AUTHORITY, r.domain + ". 3600 IN NS " + name + ".");
    }
    for (const auto& [name, address] : r.glue) {
        // A colon occurs only in IPv6 addresses, so it decides between AAAA and A.
        push(LDNS_SECTION_ADDITIONAL,
             name + ". 3600 IN " + (address.find(':') == std::string::npos ? "A " : "AAAA ") +
                 address);
    }
    uint8_t* wire = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(ldns_pkt2wire(&wire, pkt.get(), &size), LDNS_STATUS_OK);
    // ldns_pkt2wire allocates the buffer and leaves it to the caller; only its length is wanted,
    // so the owner just frees it on return.
    const MallocPtr<uint8_t> owned(wire);
    return size;
}

std::string label(char c, std::size_t n) {
    return std::string(n, c);
}

} // namespace

TEST(ReferralSize, TheLongestNameBelowAZoneIs255Octets) {
    // The last domain takes 64 + 61 + 1 = 126 octets on the wire, leaving 129. Two full labels of
    // 64 octets would leave one octet, too few for another label, so filling up with 63-character
    // labels alone would stop at 254.
    for (const std::string& domain : std::vector<std::string>{
             "z.test", "test", "a.b.c.d.e.f.example", label('x', 63) + "." + label('y', 60)}) {
        const std::string name = longest_name_below(domain);
        const RdfPtr rdf(ldns_dname_new_frm_str((name + ".").c_str()));
        ASSERT_TRUE(rdf) << name;
        // The size counts each label's length octet and the root's zero octet, not the characters
        // of the text.
        EXPECT_EQ(ldns_rdf_size(rdf.get()), 255u) << name;
        EXPECT_EQ(name.compare(name.size() - domain.size(), domain.size(), domain), 0);
    }
}

TEST(ReferralSize, IsTheSizeOfTheMessageAServerPacks) {
    std::vector<std::string> many;
    std::vector<std::pair<std::string, std::string>> many_glue;
    for (int i = 0; i < 8; ++i) {
        // Compression shares whole trailing labels only. The digit ends the first label, so these
        // hosts have just big.test in common, and the 40 equal letters save nothing.
        const std::string name = label('n', 40) + std::to_string(i) + ".big.test";
        many.push_back(name);
        many_glue.emplace_back(name, "192.0.2." + std::to_string(i + 1));
        many_glue.emplace_back(name, "2001:db8::" + std::to_string(i + 1));
    }
    const std::vector<Referral> cases = {
        {"z.test",
         {"ns1.z.test", "ns2.z.test"},
         {{"ns1.z.test", "192.0.2.1"}, {"ns2.z.test", "192.0.2.2"}}},
        // Names outside the zone share only some of their labels.
        {"z.test", {"ns1.example.net", "ns2.example.net", "a.ns.test"}, {}},
        {"z.test", {"ns.z.test"}, {{"ns.z.test", "192.0.2.1"}, {"ns.z.test", "2001:db8::1"}}},
        {"big.test", many, many_glue},
        {"test", {"a.nic.test", "b.nic.test"}, {{"a.nic.test", "192.0.2.1"}}},
    };
    for (const auto& c : cases) {
        // Both sides get the same question, whose tail is the domain, so the NS records' owner
        // names can point back into it.
        const std::string question = longest_name_below(c.domain);
        SCOPED_TRACE(c.domain + " with " + std::to_string(c.ns.size()) + " names");
        EXPECT_EQ(referral_size(question, c.domain, c.ns, c.glue), packed_size(question, c));
    }
}

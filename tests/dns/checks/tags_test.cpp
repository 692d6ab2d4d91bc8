// The mail checks' tags against the default profile, and a user's profile
// changing a grade and a threshold.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "dns/checks/caa.h"
#include "dns/checks/mta_sts.h"
#include "dns/reports/dkim_grade.h"
#include "dns/checks/tags.h"
#include "dns/health/checks.h"
#include "dns/reports/dkim.h"
#include "findings/profile.h"
#include "util/text.h"

namespace quorvane::dns::checks {
namespace {

using findings::Level;
using findings::Profile;

Profile profile_of(const std::string& json) {
    auto parsed = Profile::parse(json);
    EXPECT_TRUE(std::holds_alternative<Profile>(parsed))
        << std::get<findings::ProfileError>(parsed).text();
    return std::get<Profile>(std::move(parsed));
}

std::string fixture_key(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_FIXTURE_DIR) + "/dkim/" + name + ".b64");
    std::stringstream text;
    text << in.rdbuf();
    return util::trim(text.str());
}

TEST(MailTags, EveryTagHasALevelAndADocumentation) {
    // Links this family's declarations in, and zone health's (its judges
    // reach every one of its families).
    (void)graded(Profile::builtin(), "CAA_NONE", {{"domain", std::string("acme.test")}});
    (void)dns::health::checks();
    std::set<std::string> registered;
    for (const auto& spec : findings::tags()) {
        registered.insert(spec.tag);
        EXPECT_TRUE(Profile::builtin().has_level(spec.tag)) << spec.tag;
        EXPECT_FALSE(spec.id.empty()) << spec.tag;
        EXPECT_FALSE(spec.summary.empty()) << spec.tag;
        for (const auto& arg : spec.args) {
            EXPECT_FALSE(arg.meaning.empty()) << spec.tag << " " << arg.name;
        }
    }
    // That every level of the profile has a spec is checked where the whole
    // program is linked (tests/cli: checks lists every tag).
    EXPECT_TRUE(registered.contains("DMARC_NOT_ENFORCED"));
}

TEST(MailTags, ADecisionIsItsTagWithTypedArguments) {
    MtaStsCheck check;
    check.domain = "acme.test";
    check.txt.name = "_mta-sts.acme.test";
    check.txt.status = PolicyTxt::Status::Answered;
    check.txt.records = {"v=STSv1; id=1", "v=STSv1; id=2"};
    const Graded several = grade_mta_sts(check);
    EXPECT_EQ(several.grade, Level::Fail);
    EXPECT_EQ(several.reason, "invalid \u2014 2 MTA-STS records at _mta-sts.acme.test (senders "
                              "use none of them)");
    EXPECT_EQ(several.finding.tag, "MTA_STS_SEVERAL");
    EXPECT_EQ(several.finding.id, "mta-sts");
    EXPECT_EQ(findings::to_json(several.finding)["args"].dump(),
              R"({"count":2,"name":"_mta-sts.acme.test"})");
}

// A profile that lowers one tag's level and raises one threshold: a 2048-bit
// RSA key is now short of dkim.rsa.good_bits, and a short key only INFO.
TEST(MailTags, AProfileRegradesAndMovesAThreshold) {
    const std::string record = "v=DKIM1; k=rsa; p=" + fixture_key("rsa2048.spki");
    const Profile user = profile_of(
        R"({"levels":{"DKIM_KEY_WEAK":"INFO"},"thresholds":{"dkim.rsa.good_bits":4096}})");

    DkimAnalysis analysis;
    analysis.domain = "acme.test";
    analysis.selectors_checked = {"s1"};
    DkimSelector selector;
    selector.selector = "s1";
    selector.keys = {parse_dkim_key_record(record)};
    analysis.selectors = {selector};
    const Graded before = grade_dkim(analysis);
    EXPECT_EQ(before.grade, Level::Pass);
    EXPECT_EQ(before.finding.tag, "DKIM_KEYS_STRONG");
    EXPECT_EQ(before.reason, "s1: rsa 2048 bits");

    const DkimKey weak = parse_dkim_key_record(record, user);
    EXPECT_EQ(weak.verdict, DkimKey::Verdict::Warn);
    EXPECT_EQ(weak.reason, "4096 bits or more recommended");
    analysis.selectors[0].keys = {weak};
    const Graded after = grade_dkim(analysis, user);
    EXPECT_EQ(after.grade, Level::Info);
    EXPECT_EQ(after.finding.tag, "DKIM_KEY_WEAK");
    EXPECT_EQ(after.reason, "s1: rsa 2048 bits");
    // The default still grades the same finding WARN.
    EXPECT_EQ(grade_dkim(analysis).grade, Level::Warn);

    // MTA-STS: the longest max_age is the profile's.
    const std::string policy =
        "version: STSv1\nmode: enforce\nmx: mx.acme.test\nmax_age: 40000000\n";
    EXPECT_FALSE(parse_mta_sts_policy(policy).valid());
    EXPECT_TRUE(parse_mta_sts_policy(
                    policy, profile_of(R"({"thresholds":{"mta_sts.max_age.max":50000000}})"))
                    .valid());
}

} // namespace
} // namespace quorvane::dns::checks

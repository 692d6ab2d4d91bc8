#include "findings/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvane::findings {
namespace {

Profile base() {
    return std::get<Profile>(
        Profile::defaults(R"({"levels":{"DKIM_RSA_WEAK":"WARN","DKIM_RSA_STRONG":"PASS"},)"
                          R"("thresholds":{"dkim.rsa.min_bits":1024,"dkim.rsa.good_bits":2048}})"));
}

struct BadCase {
    const char* json;
    const char* key;
    const char* reason; // the start of the reason
};

void PrintTo(const BadCase& c, std::ostream* out) {
    *out << c.json;
}

class BadProfile : public testing::TestWithParam<BadCase> {};

TEST_P(BadProfile, NamesTheKeyAndTheReason) {
    const BadCase& c = GetParam();
    const auto parsed = Profile::parse(c.json, base());
    ASSERT_TRUE(std::holds_alternative<ProfileError>(parsed)) << c.json;
    const ProfileError& error = std::get<ProfileError>(parsed);
    EXPECT_EQ(error.key, c.key) << c.json;
    EXPECT_EQ(error.reason.rfind(c.reason, 0), 0U) << c.json << " gave " << error.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadProfile,
    testing::Values(
        BadCase{"{\"levels\": {", "", "not JSON: parse error"},
        BadCase{"", "", "not JSON: parse error"},
        BadCase{"[1, 2]", "", "wrong type: a profile is a JSON object"},
        BadCase{R"({"colour": {}})", "colour", "unknown key"},
        BadCase{R"({"levels": []})", "levels", "wrong type: expected an object"},
        BadCase{R"({"thresholds": 3})", "thresholds", "wrong type: expected an object"},
        BadCase{R"({"levels": {"NO_SUCH_TAG": "WARN"}})", "levels.NO_SUCH_TAG", "unknown tag"},
        BadCase{R"({"levels": {"DKIM_RSA_WEAK": "SEVERE"}})", "levels.DKIM_RSA_WEAK",
                "bad level word \"SEVERE\""},
        BadCase{R"({"levels": {"DKIM_RSA_WEAK": "warn"}})", "levels.DKIM_RSA_WEAK",
                "bad level word \"warn\""},
        BadCase{R"({"levels": {"DKIM_RSA_WEAK": 2}})", "levels.DKIM_RSA_WEAK",
                "wrong type: expected a level word"},
        BadCase{R"({"thresholds": {"dkim.rsa.max_bits": 4096}})", "thresholds.dkim.rsa.max_bits",
                "unknown threshold"},
        BadCase{R"({"thresholds": {"dkim.rsa.min_bits": "1024"}})", "thresholds.dkim.rsa.min_bits",
                "wrong type: expected a whole number"},
        BadCase{R"({"thresholds": {"dkim.rsa.min_bits": 1024.5}})", "thresholds.dkim.rsa.min_bits",
                "wrong type: expected a whole number"}));

TEST(Profile, OverrideLowersALevelAndRaisesAThreshold) {
    const auto parsed = Profile::parse(
        R"({"levels":{"DKIM_RSA_WEAK":"FAIL"},"thresholds":{"dkim.rsa.min_bits":2048}})", base());
    ASSERT_TRUE(std::holds_alternative<Profile>(parsed));
    const Profile& p = std::get<Profile>(parsed);
    EXPECT_EQ(p.level("DKIM_RSA_WEAK"), Level::Fail);
    EXPECT_EQ(p.threshold("dkim.rsa.min_bits"), 2048);
    // The keys it does not name keep the default.
    EXPECT_EQ(p.level("DKIM_RSA_STRONG"), Level::Pass);
    EXPECT_EQ(p.threshold("dkim.rsa.good_bits"), 2048);
    EXPECT_EQ(p.to_json().dump(),
              R"({"levels":{"DKIM_RSA_WEAK":"FAIL","DKIM_RSA_STRONG":"PASS"},)"
              R"("thresholds":{"dkim.rsa.min_bits":2048,"dkim.rsa.good_bits":2048}})");
    EXPECT_THROW((void)p.threshold("nope"), std::logic_error);
    EXPECT_THROW((void)p.level("NOPE"), std::logic_error);
}

TEST(Profile, BuiltinIsTheDataFile) {
    std::ifstream in(QUORVANE_DEFAULT_PROFILE, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(Profile::default_json(), bytes.str());
    // Every level and threshold of the file, in its order.
    EXPECT_EQ(Profile::builtin().to_json(), nlohmann::ordered_json::parse(bytes.str()));
    // The default laid over itself changes nothing.
    const auto again = Profile::parse(Profile::default_json());
    ASSERT_TRUE(std::holds_alternative<Profile>(again));
    EXPECT_EQ(std::get<Profile>(again).to_json(), Profile::builtin().to_json());
}

TEST(Profile, LoadNamesAFileItCannotRead) {
    const auto loaded = Profile::load("/nonexistent/profile.json");
    ASSERT_TRUE(std::holds_alternative<ProfileError>(loaded));
    EXPECT_EQ(std::get<ProfileError>(loaded).key, "");
    EXPECT_NE(std::get<ProfileError>(loaded).text().find("cannot read /nonexistent/profile.json"),
              std::string::npos);
    EXPECT_EQ((ProfileError{"levels.X", "unknown tag"}.text()), "levels.X: unknown tag");
}

} // namespace
} // namespace quorvane::findings

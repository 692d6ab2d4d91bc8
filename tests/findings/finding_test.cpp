#include "findings/finding.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "findings/profile.h"

namespace quorvane::findings {
namespace {

// A family of this test's own.
const Registrar test_family({
    {"TEST_SERIAL_BEHIND",
     "test-check",
     "a server's serial is behind the primary's",
     {{"serial", ArgType::Number, "the server's serial"},
      {"primary", ArgType::Text, "the primary's name"}},
     "RFC 1996 §1",
     [](const Args& args) {
         return "serial " + arg_string(args, "serial") + " is behind " +
                arg_string(args, "primary");
     }},
    {"TEST_NOTHING", "test-check", "nothing to report", {}, "", nullptr},
});

Profile test_profile() {
    return std::get<Profile>(
        Profile::defaults(R"({"levels":{"TEST_SERIAL_BEHIND":"WARN","TEST_NOTHING":"INFO"},)"
                          R"("thresholds":{"test.limit":10}})"));
}

TEST(Level, WordsRoundTripAndSeverityOrders) {
    for (Level level : {Level::Pass, Level::Info, Level::Warn, Level::Fail, Level::Error}) {
        EXPECT_EQ(parse_level(level_word(level)), level);
    }
    EXPECT_FALSE(parse_level("warn"));
    EXPECT_FALSE(parse_level(""));
    EXPECT_FALSE(parse_level("WARNING"));
    EXPECT_LT(severity(Level::Pass), severity(Level::Info));
    EXPECT_LT(severity(Level::Info), severity(Level::Warn));
    EXPECT_LT(severity(Level::Warn), severity(Level::Fail));
    EXPECT_LT(severity(Level::Fail), severity(Level::Error));
    EXPECT_TRUE(reaches(Level::Fail, Level::Warn));
    EXPECT_TRUE(reaches(Level::Warn, Level::Warn));
    EXPECT_FALSE(reaches(Level::Info, Level::Warn));
}

TEST(Finding, MadeFromSpecAndProfile) {
    const TagSpec* spec = find_tag("TEST_SERIAL_BEHIND");
    ASSERT_NE(spec, nullptr);
    const Finding f =
        make(test_profile(), *spec,
             {{"serial", number(2024010100u)}, {"primary", std::string("ns1.acme.test")}},
             "ns2.acme.test", "127.0.0.2");
    EXPECT_EQ(f.tag, "TEST_SERIAL_BEHIND");
    EXPECT_EQ(f.id, "test-check");
    EXPECT_EQ(f.level, Level::Warn);
    EXPECT_EQ(f.message, "serial 2024010100 is behind ns1.acme.test");
    EXPECT_EQ(arg_number(f.args, "serial"), 2024010100);
    // Keys in order, the server and address only when set, numbers as numbers.
    EXPECT_EQ(
        to_json(f).dump(),
        R"({"id":"test-check","grade":"WARN","message":"serial 2024010100 is behind )"
        R"(ns1.acme.test","server":"ns2.acme.test","address":"127.0.0.2",)"
        R"("tag":"TEST_SERIAL_BEHIND","args":{"serial":2024010100,"primary":"ns1.acme.test"}})");
    const Finding bare = make(test_profile(), *find_tag("TEST_NOTHING"), {});
    EXPECT_EQ(bare.message, "nothing to report");
    EXPECT_EQ(to_json(bare).dump(),
              R"({"id":"test-check","grade":"INFO","message":"nothing to report",)"
              R"("tag":"TEST_NOTHING","args":{}})");
}

TEST(Finding, NumberClampsAndKeepsSign) {
    EXPECT_EQ(std::get<std::int64_t>(number(-3)), -3);
    EXPECT_EQ(std::get<std::int64_t>(number(~0ULL)), INT64_MAX);
    EXPECT_EQ(std::get<std::int64_t>(number(std::uint32_t{4294967295U})), 4294967295);
}

TEST(Registry, FindsByTagAndCheckAndRefusesATwice) {
    ASSERT_EQ(tags_of("test-check").size(), 2U);
    EXPECT_EQ(tags_of("test-check")[0]->tag, "TEST_SERIAL_BEHIND");
    EXPECT_EQ(find_tag("NO_SUCH_TAG"), nullptr);
    EXPECT_THROW(Registrar({{"TEST_NOTHING", "other", "again", {}, "", nullptr}}),
                 std::logic_error);
    // A tag the profile lacks is a broken invariant, not a default level.
    const Profile empty = std::get<Profile>(Profile::defaults("{}"));
    EXPECT_THROW((void)make(empty, *find_tag("TEST_NOTHING"), {}), std::logic_error);
}

TEST(Registry, SpecAsJson) {
    EXPECT_EQ(to_json(*find_tag("TEST_SERIAL_BEHIND"), test_profile()).dump(),
              R"({"tag":"TEST_SERIAL_BEHIND","id":"test-check","level":"WARN",)"
              R"("summary":"a server's serial is behind the primary's","args":[)"
              R"({"name":"serial","type":"number","meaning":"the server's serial"},)"
              R"({"name":"primary","type":"text","meaning":"the primary's name"}],)"
              R"("rfc":"RFC 1996 §1"})");
}

} // namespace
} // namespace quorvane::findings

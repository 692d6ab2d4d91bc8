// A finding as the report object and a portfolio line write it: today's keys,
// then its tag and its arguments (numbers as JSON numbers), then the entry
// where "id" keeps an earlier name; the layout findings::to_json gives.

#include "export/check_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "export/json.h"

namespace {

using quorvane::catalogue::Finding;
using quorvane::catalogue::Grade;
using quorvane::exporting::json_finding;

// The same finding as the findings library holds it.
quorvane::findings::Finding as_data(const Finding& f) {
    return {f.tag, f.id, f.args, f.server, f.address, f.grade, f.message};
}

TEST(CheckJson, AFindingCarriesItsTagAndTypedArgumentsAfterTodaysKeys) {
    Finding behind;
    behind.id = "serials";
    behind.grade = Grade::Warn;
    behind.message = "ns2.z.test (127.0.0.16) serves serial 2026121500, 101 behind 2026121601";
    behind.server = "ns2.z.test";
    behind.address = "127.0.0.16";
    behind.tag = "SERIAL_BEHIND";
    behind.args = {{"server", std::string("ns2.z.test")},
                   {"address", std::string("127.0.0.16")},
                   {"serial", std::int64_t{2026121500}},
                   {"behind", std::int64_t{101}},
                   {"newest", std::int64_t{2026121601}}};
    const std::string health = json_finding(behind);
    EXPECT_EQ(health,
              R"({"id":"serials","grade":"WARN","message":"ns2.z.test (127.0.0.16) serves serial )"
              R"(2026121500, 101 behind 2026121601","server":"ns2.z.test","address":"127.0.0.16",)"
              R"("tag":"SERIAL_BEHIND","args":{"server":"ns2.z.test","address":"127.0.0.16",)"
              R"("serial":2026121500,"behind":101,"newest":2026121601}})");
    EXPECT_EQ(health,
              quorvane::exporting::dump_ascii(quorvane::findings::to_json(as_data(behind))));

    // A mail finding whose JSON keeps the summary's name of its check.
    Finding spf;
    spf.id = "spf-deep";
    spf.alias = "spf";
    spf.grade = Grade::Pass;
    spf.message = "mail from hosts the record does not list is refused (-all at a.test)";
    spf.tag = "SPF_REFUSES_UNLISTED";
    spf.args = {{"all", std::string("-all at a.test")}, {"notes", std::string()}};
    EXPECT_EQ(json_finding(spf),
              R"x({"id":"spf","grade":"PASS","message":"mail from hosts the record does not )x"
              R"x(list is refused (-all at a.test)","tag":"SPF_REFUSES_UNLISTED","args":)x"
              R"x({"all":"-all at a.test","notes":""},"entry":"spf-deep"})x");

        // A finding not told in tags keeps today's keys alone.
        Finding plain;
        plain.id = "spf-test";
        plain.grade = Grade::Fail;
        plain.message = "No SPF record found.";
        EXPECT_EQ(json_finding(plain),
                  R"({"id":"spf-test","grade":"FAIL","message":"No SPF record found."})");
}

} // namespace

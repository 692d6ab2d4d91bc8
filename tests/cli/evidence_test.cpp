// report --save-evidence and --from-evidence: a report graded again from its
// saved exchanges, with the servers gone, is the same report; another
// profile regrades it; a file that is no evidence is refused before anything
// is asked.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli.h"
#include "support/dns_test_world.h"
#include "support/fixtures.h"
#include "support/https_test_server.h"

using quorvane::testing::DnsTestWorld;
using quorvane::testing::HttpsTestServer;
using quorvane::testing::TempFile;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

Result run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = quorvane::cli::run(args, out, err);
    return {status, out.str(), err.str()};
}

// A zone of two authoritative servers with a mail record or two, so that
// every report has findings of more than one level to grade.
void build_zone(DnsTestWorld& world, const std::string& zone) {
    const std::string ns1 = "ns1." + zone + ". 300 IN A 127.0.0.15";
    const std::string ns2 = "ns2." + zone + ". 300 IN A 127.0.0.16";
    const std::vector<std::string> ns_set = {zone + ". 300 IN NS ns1." + zone + ".",
                                             zone + ". 300 IN NS ns2." + zone + "."};
    world.delegate(zone);
    world.root.on(zone, "NS", {.answer = ns_set, .additional = {ns1, ns2}});
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on("ns1." + zone, "A", {.answer = {ns1}});
        server->on("ns2." + zone, "A", {.answer = {ns2}});
        server->on(zone, "SOA",
                   {.answer = {zone + ". 300 IN SOA ns1." + zone + ". hostmaster." + zone +
                               ". 2026121601 7200 900 1209600 3600"}});
        server->on(zone, "NS", {.answer = ns_set});
        server->on(zone, "TXT", {.answer = {zone + ". 300 IN TXT \"v=spf1 -all\""}});
    }
    // The MTA-STS policy is fetched from mta-sts.ZONE on 127.0.0.1.
    for (auto* server : {&world.primary1, &world.auth1, &world.auth2}) {
        server->on(zone, "TXT", {.answer = {zone + ". 300 IN TXT \"v=spf1 -all\""}});
        server->on(zone, "MX", {.answer = {zone + ". 300 IN MX 10 mx." + zone + "."}});
        server->on("_mta-sts." + zone, "TXT",
                   {.answer = {"_mta-sts." + zone + ". 300 IN TXT \"v=STSv1; id=1\""}});
        server->on("mta-sts." + zone, "A",
                   {.answer = {"mta-sts." + zone + ". 300 IN A 127.0.0.1"}});
    }
    world.primary1.on("_dmarc." + zone, "TXT",
                      {.answer = {"_dmarc." + zone + ". 1 IN TXT \"v=DMARC1; p=none\""}});
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The graded finding of a report's JSON with the given id.
nlohmann::json finding_of(const std::string& report_json, const std::string& id) {
    const nlohmann::json report = nlohmann::json::parse(report_json);
    for (const auto& finding : report["checks"]) {
        if (finding["id"] == id) {
            return finding;
        }
    }
    return nullptr;
}

TEST(Evidence, AReportGradedAgainFromItsEvidenceIsTheSameWithNoServer) {
    const std::string zone = "z.test";
    struct Case {
        std::string kind;
        std::string id;    // a finding of the report
        std::string tag;   // its tag
        std::string moved; // another level than the default one
    };
    for (const auto& [kind, id, tag, moved] :
         std::vector<Case>{{"health", "ns-count", "NS_COUNT_OK", "WARN"},
                           {"dnssec-chain", "dnssec", "DNSSEC_BOGUS", "WARN"},
                           {"summary", "dmarc", "DMARC_NOT_ENFORCED", "PASS"}}) {
        SCOPED_TRACE(kind);
        const TempFile saved = TempFile::with("");
        Result text;
        Result json;
        {
            auto world = std::make_unique<DnsTestWorld>();
            build_zone(*world, zone);
            std::vector<std::string> args = {"report", kind, "--no-pacing"};
            for (const auto& option : world->cli_options()) {
                args.push_back(option);
            }
            std::unique_ptr<HttpsTestServer> https;
            if (kind == "summary") {
                https = std::make_unique<HttpsTestServer>(
                    R"({"mta-sts.)" + zone +
                    R"(": {"type": "text/plain", "body": "version: STSv1\nmode: enforce\nmx: *.)" +
                    zone + R"(\nmax_age: 86400\n"}})");
                for (const std::string& option :
                     {std::string("--ca-file"), https->ca_file(), std::string("--https-port"),
                      std::to_string(https->port())}) {
                    args.push_back(option);
                }
            }
            auto with = [&](std::vector<std::string> more) {
                std::vector<std::string> all = args;
                all.insert(all.end(), more.begin(), more.end());
                return all;
            };
            text = run(with({"--save-evidence", saved.path(), zone}));
            ASSERT_NE(text.status, 2) << text.err;
            json = run(with({"--format", "json", zone}));
            ASSERT_NE(json.status, 2) << json.err;
            EXPECT_EQ(file_text(saved.path()).rfind("{\n  \"format\": 1,\n  \"run\": {\n", 0), 0u)
                << file_text(saved.path());
        }
        // Every server of the world has stopped: whatever is asked now is
        // answered from the file, or by no one.
        const Result again = run({"report", kind, "--from-evidence", saved.path(), zone});
        EXPECT_EQ(again.status, text.status) << again.err;
        EXPECT_EQ(again.out, text.out);
        EXPECT_EQ(again.err, text.err);
        EXPECT_EQ(again.out.find("not in the evidence"), std::string::npos) << again.out;
        if (kind == "summary") {
            // The policy came from the file too.
            EXPECT_NE(again.out.find("\nMTA-STS: PASS"), std::string::npos) << again.out;
        }

        // Another profile: one tag's level moved, and the report says so.
        const Result graded =
            run({"report", kind, "--format", "json", "--from-evidence", saved.path(), zone});
        ASSERT_EQ(graded.status, text.status) << graded.err;
        EXPECT_EQ(graded.out, json.out);
        const nlohmann::json finding = finding_of(graded.out, id);
        ASSERT_FALSE(finding.is_null()) << graded.out;
        ASSERT_NE(finding["grade"], moved) << graded.out;
        const TempFile profile =
            TempFile::with(R"({"levels": {")" + tag + R"(": ")" + moved + R"("}})");
        const Result regraded = run({"report", kind, "--format", "json", "--profile",
                                     profile.path(), "--from-evidence", saved.path(), zone});
        ASSERT_NE(regraded.status, 2) << regraded.err;
        nlohmann::json expected = finding;
        expected["grade"] = moved;
        EXPECT_EQ(finding_of(regraded.out, id), expected) << regraded.out;
        EXPECT_NE(regraded.out, graded.out);
    }
}

// A report that fails keeps its evidence too, and fails again the same way
// from it; evidence that can't be written is status 4, the report written.
TEST(Evidence, AFailedReportIsSavedAndAnUnwritableFileIsStatusFour) {
    const TempFile saved = TempFile::with("");
    Result failed;
    {
        DnsTestWorld world;
        world.primary1.on("gone.test", "*", {.action = quorvane::testing::Action::NxDomain});
        std::vector<std::string> args = {"report", "spf-test", "--no-pacing"};
        for (const auto& option : world.cli_options()) {
            args.push_back(option);
        }
        std::vector<std::string> save = args;
        save.insert(save.end(), {"--save-evidence", saved.path(), "gone.test"});
        failed = run(save);
        EXPECT_EQ(failed.status, 3);
        EXPECT_EQ(failed.err, "Scan failed: Domain does not exist (NXDOMAIN): gone.test\n");

        std::vector<std::string> unwritable = args;
        unwritable.insert(unwritable.end(),
                          {"--save-evidence", "/nonexistent/dir/e.json", "example.test"});
        const Result r = run(unwritable);
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.out, "");
        EXPECT_EQ(
            r.err.rfind("quorvane-cli: --save-evidence: cannot write /nonexistent/dir/e.json", 0),
            0u)
            << r.err;
    }
    const Result again = run({"report", "spf-test", "--from-evidence", saved.path(), "gone.test"});
    EXPECT_EQ(again.status, failed.status);
    EXPECT_EQ(again.out, failed.out);
    EXPECT_EQ(again.err, failed.err);
}

// A file that is no evidence, or evidence of another report, is a usage
// error naming why, and nothing is sent.
TEST(Evidence, AFileThatIsNoEvidenceExitsTwoBeforeAnyQuestion) {
    DnsTestWorld world;
    struct Case {
        std::string content;
        std::string says;
    };
    const std::string run_object =
        R"("run": {"program": "quorvane-cli 0", "kind": "dmarc", "domain": "x.test",
           "selectors": [], "time": 1, "primary": [], "fallback": [], "root_servers": [],
           "resolv_conf": "", "system_servers": [], "discovered_port": 53, "system_port": 53, "https_port": 443,
           "ca_file": "", "trust_anchor": ""})";
    const std::vector<Case> cases = {
        {"{\"format\": ", "not JSON: "},
        {"[1, 2]", "not an evidence object"},
        {R"({"format": 2})", "format 2 is not 1"},
        {R"({"format": 1})", "no \"run\""},
        {"{\"format\": 1, " + run_object + "}", "no \"exchanges\""},
        {"{\"format\": 1, " + run_object +
             R"(, "exchanges": [{"server": "127.0.0.1", "port": 53}], "fetches": []})",
         "exchanges[0]: no \"transport\""},
        {"{\"format\": 1, " + run_object +
             R"(, "exchanges": [{"server": "127.0.0.1", "port": 53, "transport": "quic"}],
                 "fetches": []})",
         "exchanges[0].transport is neither"},
        {"{\"format\": 1, " + run_object + R"(, "exchanges": [], "fetches": []})",
         "the evidence is of report dmarc x.test, not dmarc example.test"},
    };
    for (const auto& c : cases) {
        const TempFile file = TempFile::with(c.content);
        std::vector<std::string> args = {"report", "dmarc", "--from-evidence", file.path(),
                                         "example.test"};
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.content;
        EXPECT_EQ(r.out, "") << c.content;
        EXPECT_EQ(r.err.rfind("quorvane-cli: --from-evidence " + file.path() + ": " + c.says, 0),
                  0u)
            << r.err;
    }
    const Result missing =
        run({"report", "dmarc", "--from-evidence", "/nonexistent/e.json", "example.test"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read /nonexistent/e.json"), std::string::npos)
        << missing.err;
    EXPECT_EQ(
        run({"report", "dmarc", "--save-evidence", "a", "--from-evidence", "b", "example.test"})
            .status,
        2);
    EXPECT_EQ(run({"scan", "--save-evidence", "a", "example.test"}).status, 2);
}

} // namespace

// scan --from: the run over a list as the command line offers it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "portfolio/result_line.h"
#include "support/dns_test_world.h"
#include "support/fixtures.h"

using quorvane::testing::DnsTestWorld;
using quorvane::testing::TempFile;

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::multiset<std::string> domains_of(const std::string& text) {
    std::multiset<std::string> domains;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto literal = quorvane::portfolio::line_domain_literal(line);
        domains.insert(literal ? std::string(*literal) : "?" + line);
    }
    return domains;
}

quorvane::scan::ScanResult fake_scan(const std::string& domain,
                                     const quorvane::scan::ProgressCallback&,
                                     const quorvane::scan::ScanOptions&) {
    return {{{"domain", quorvane::record::Value(domain)}}, {}, {}};
}

Result run(const std::vector<std::string>& args, quorvane::cli::Environment environment = {},
           const std::string& in = "") {
    std::istringstream input(in);
    environment.in = &input;
    std::ostringstream out;
    std::ostringstream err;
    const int status = quorvane::cli::run(args, out, err, environment);
    return {status, out.str(), err.str()};
}

Result run_fake(const std::vector<std::string>& args, const std::string& in = "") {
    quorvane::cli::Environment environment;
    environment.scan = fake_scan;
    return run(args, environment, in);
}

TEST(ListRun, UsageErrors) {
    const TempFile list = TempFile::with("a.test\n");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"scan", "--from", list.path(), "x.test"}, "--from takes the place of DOMAIN"},
        {{"scan", "--from", list.path(), "--resume"}, "--resume needs --output"},
        {{"scan", "--output", "o.jsonl", "x.test"}, "--output is for scan --from only"},
        {{"scan", "--qps", "5", "x.test"}, "--qps is for scan --from only"},
        {{"report", "dmarc", "--from", list.path()}, "is for scan only"},
        {{"scan", "--from", list.path(), "--format", "csv"}, "writes JSON lines, not csv"},
        {{"scan", "--from", list.path(), "--shard", "4/4"}, "--shard needs K/N"},
        {{"scan", "--from", list.path(), "--with-reports", "dmark"}, "did you mean dmarc"},
        {{"scan", "--from", list.path(), "--domains-in-flight", "0"}, "--domains-in-flight needs"},
        {{"scan", "--from", list.path(), "--qps", "-1"}, "--qps needs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const Result r = run_fake(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(ListRun, UnreadableListAndUnwritableOutput) {
    const Result missing = run_fake({"scan", "--from", "/nonexistent/list.txt"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/list.txt: No such file or directory"),
              std::string::npos)
        << missing.err;

    const Result directory = run_fake({"scan", "--from", "/tmp"});
    EXPECT_EQ(directory.status, 2);
    EXPECT_NE(directory.err.find("/tmp: Is a directory"), std::string::npos) << directory.err;

    const TempFile list = TempFile::with("a.test\n");
    const Result unwritable =
        run_fake({"scan", "--from", list.path(), "--output", "/nonexistent/out.jsonl"});
    EXPECT_EQ(unwritable.status, 4);
    EXPECT_NE(unwritable.err.find("/nonexistent/out.jsonl"), std::string::npos) << unwritable.err;

    // A file with lines is never mixed with a new run's unless asked.
    const TempFile used = TempFile::with("{\"domain\":\"z.test\"}\n");
    const Result refused = run_fake({"scan", "--from", list.path(), "--output", used.path()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--resume"), std::string::npos) << refused.err;
    EXPECT_EQ(read_all(used.path()), "{\"domain\":\"z.test\"}\n");
}

TEST(ListRun, MalformedLinesAreNamedWithTheirNumberAndCounted) {
    const Result r = run_fake({"scan", "--from", "-"}, "a.test\n\nbad name\nb.test\nc..test\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(domains_of(r.out), (std::multiset<std::string>{"\"a.test\"", "\"b.test\""}));
    EXPECT_NE(r.err.find("-:3: skipped 'bad name'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-:5: skipped 'c..test'"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 malformed lines skipped"), std::string::npos) << r.err;

    // Each line is read as bytes and checked as DOMAIN is: a NUL byte is part
    // of the name, never its end, and a refused line is shown printable.
    std::mutex mutex;
    std::set<std::string> scanned; // the domains run side by side
    quorvane::cli::Environment environment;
    environment.scan = [&](const std::string& domain,
                           const quorvane::scan::ProgressCallback& progress,
                           const quorvane::scan::ScanOptions& options) {
        const std::lock_guard lock(mutex);
        scanned.insert(domain);
        return fake_scan(domain, progress, options);
    };
    const std::string list = std::string("exa\0mple.test\n", 14) +
                             "\x1b]0;owned\x07x.test\n192.0.2.1\nhttps://Web.Test/login\n"
                             "user@mail.test\nbücher.test\n";
    const Result checked = run({"scan", "--from", "-"}, environment, list);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(scanned, (std::set<std::string>{"mail.test", "web.test", "xn--bcher-kva.test"}));
    EXPECT_EQ(checked.err.find('\x1b'), std::string::npos) << checked.err;
    EXPECT_EQ(checked.err.find('\0'), std::string::npos) << checked.err;
    for (const std::string says :
         {"-:1: skipped 'exa\\000mple.test': it holds a control character\n",
          "-:2: skipped '\\027]0;owned\\007x.test': it holds a control character\n",
          "-:3: skipped '192.0.2.1': it is an IP address, not a domain name\n",
          "-:4: scanning web.test, the host of the URL 'https://Web.Test/login'\n",
          "-:5: scanning mail.test, the domain of the mail address 'user@mail.test'\n",
          "3 malformed lines skipped"}) {
        EXPECT_NE(checked.err.find(says), std::string::npos) << says << "\n" << checked.err;
    }

    const Result clean = run_fake({"scan", "--from", "-"}, "a.test\n# only a comment\n");
    EXPECT_EQ(clean.status, 0) << clean.err;
    // Counts in the summary line agree with their nouns.
    EXPECT_NE(clean.err.find(": 1 domain written (1 ok, 0 error, 0 failed), 0 malformed lines "
                             "skipped\n"),
              std::string::npos)
        << clean.err;
}

// With --progress a run starts with an estimate of its length from its pace:
// the domains to scan (when the list can be counted), the questions a domain
// sends the first resolver and --qps; worded as an estimate.
TEST(ListRun, ProgressStartsWithAnEstimateOfTheRunsLength) {
    std::string names;
    for (int i = 0; i < 20000; ++i) {
        names += "d" + std::to_string(i) + ".test\n";
    }
    const TempFile list = TempFile::with(names);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        // 20,000 domains x 70 questions / 500 a second: 2,800 s.
        {{"scan", "--from", list.path(), "--progress"},
         "estimate: about 70 questions a domain to the first resolver at 500 a second (--qps) "
         "make about 7.1 domains a second, so 20,000 domains take at least 46m40s (a rough "
         "figure: slow or failing servers make it longer)\n"},
        {{"scan", "--from", list.path(), "--progress", "--qps", "50"},
         "about 0.7 domains a second, so 20,000 domains take at least 7h46m"},
        {{"scan", "--from", "-", "--progress"}, "make about 7.1 domains a second (a rough"},
        {{"scan", "--from", list.path(), "--progress", "--qps", "0"},
         "estimate: none, as --qps 0 leaves the resolvers unpaced"},
    };
    for (const auto& c : cases) {
        const Result r = run_fake(c.args, "a.test\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 400);
    }
    EXPECT_EQ(run_fake({"scan", "--from", "-"}, "a.test\n").err.find("estimate"),
              std::string::npos);
}

// A list that can be read only once, as --from <(command) gives: counted and
// scanned from one reading.
TEST(ListRun, AListFromAPipeIsReadOnceAndScannedWhole) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string list = "a.test\nb.test\nc.test\n";
    ASSERT_EQ(::write(ends[1], list.data(), list.size()), static_cast<ssize_t>(list.size()));
    ::close(ends[1]);
    const Result r = run_fake({"scan", "--from", "/dev/fd/" + std::to_string(ends[0])});
    ::close(ends[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(domains_of(r.out),
              (std::multiset<std::string>{"\"a.test\"", "\"b.test\"", "\"c.test\""}));
}

TEST(ListRun, ShardsPartitionTheList) {
    std::string names;
    for (int i = 0; i < 50; ++i) {
        names += "Host" + std::to_string(i) + ".Test\n";
    }
    const TempFile list = TempFile::with(names);
    const Result whole = run_fake({"scan", "--from", list.path()});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(domains_of(whole.out).size(), 50u);

    constexpr int N = 3;
    std::multiset<std::string> together;
    for (int k = 0; k < N; ++k) {
        const Result shard = run_fake({"scan", "--from", list.path(), "--shard",
                                       std::to_string(k) + "/" + std::to_string(N)});
        ASSERT_EQ(shard.status, 0) << shard.err;
        EXPECT_FALSE(domains_of(shard.out).empty());
        const auto domains = domains_of(shard.out);
        together.insert(domains.begin(), domains.end());
    }
    EXPECT_EQ(together, domains_of(whole.out)); // disjoint (a multiset) and complete
}

// Each name goes to the shard its hash gives, whatever its place in the
// list: the shards below were worked out from the names alone (FNV-1a of
// the lower-cased name without its final dot, modulo 3).
TEST(ListRun, EachNameGoesToTheShardOfItsHash) {
    const TempFile list = TempFile::with("Alpha.Test.\nbravo.test\ncharlie.test\ndelta.test\n"
                                         "echo.test\nfoxtrot.test\ngolf.test\nhotel.test\n");
    const std::vector<std::multiset<std::string>> expected = {
        {"\"charlie.test\"", "\"delta.test\""},
        {"\"bravo.test\"", "\"echo.test\"", "\"foxtrot.test\"", "\"golf.test\"", "\"hotel.test\""},
        {"\"alpha.test\""},
    };
    for (std::size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const Result shard =
            run_fake({"scan", "--from", list.path(), "--shard", std::to_string(k) + "/3"});
        ASSERT_EQ(shard.status, 0) << shard.err;
        EXPECT_EQ(domains_of(shard.out), expected[k]);
    }
}

TEST(ListRun, InterruptedRunSaysSoAndResumeCompletesIt) {
    const TempFile list = TempFile::with("a.test\nb.test\nc.test\nd.test\ne.test\n");
    const TempFile output = TempFile::with("");
    std::stop_source stop;
    std::atomic<int> scans{0};
    quorvane::cli::Environment environment;
    environment.take_interrupts = [&stop] { return stop.get_token(); };
    environment.scan = [&](const std::string& domain, const quorvane::scan::ProgressCallback& p,
                           const quorvane::scan::ScanOptions& o) {
        if (++scans == 3) {
            stop.request_stop(); // as SIGINT would, in the middle of the third scan
        }
        return fake_scan(domain, p, o);
    };
    const std::vector<std::string> args = {
        "scan", "--from", list.path(), "--output", output.path(), "--domains-in-flight", "1"};
    const Result first = run(args, environment);
    EXPECT_EQ(first.status, 5) << first.err;
    EXPECT_NE(first.err.find("interrupted"), std::string::npos) << first.err;
    EXPECT_EQ(domains_of(read_all(output.path())),
              (std::multiset<std::string>{"\"a.test\"", "\"b.test\""}));

    auto resume = args;
    resume.push_back("--resume");
    const Result second = run_fake(resume);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("2 already in"), std::string::npos) << second.err;
    EXPECT_EQ(domains_of(read_all(output.path())),
              (std::multiset<std::string>{"\"a.test\"", "\"b.test\"", "\"c.test\"", "\"d.test\"",
                                          "\"e.test\""}));
}

TEST(ListRun, RealScansWithReportsOverTheLoopbackWorld) {
    DnsTestWorld world;
    world.primary1.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=reject\""}});
    world.primary1.on("gone.test", "A", {.action = quorvane::testing::Action::NxDomain});
    const std::vector<std::string> args = {"scan",
                                           "--from",
                                           "-",
                                           "--with-reports",
                                           "dmarc,spf-test",
                                           "--primary",
                                           world.primary1.endpoint(),
                                           "--fallback",
                                           world.fallback.endpoint(),
                                           "--root",
                                           world.root.endpoint(),
                                           "--resolv-conf",
                                           world.resolv_conf(),
                                           "--system-port",
                                           std::to_string(world.system.port()),
                                           "--discovered-port",
                                           std::to_string(world.auth1.port()),
                                           "--qps",
                                           "0"};
    quorvane::cli::Environment environment;
    environment.scan = quorvane::scan::deep_scan_result;
    const Result r = run(args, environment, "Example.Test\ngone.test\n");
    EXPECT_EQ(r.status, 1) << r.err; // gone.test's line says error
    std::istringstream lines(r.out);
    std::string example, gone;
    for (std::string line; std::getline(lines, line);) {
        (line.starts_with(R"({"domain":"example.test")") ? example : gone) = line;
    }
    EXPECT_NE(example.find(R"("status":"ok","record":{"domain":"example.test","results":{)"
                           R"("domain":["example.test"],"A":["192.0.2.1"])"),
              std::string::npos)
        << example;
    EXPECT_NE(example.find(R"("reports":{"dmarc":["=== DMARC Report for example.test ===",)"),
              std::string::npos)
        << example;
    EXPECT_NE(example.find(R"(,"spf-test":["Status: FAIL")"), std::string::npos) << example;
    EXPECT_NE(gone.find(R"({"domain":"gone.test","started":")"), std::string::npos) << gone;
    EXPECT_NE(example.find(R"("checks":{"dmarc":[{"id":"dmarc","grade":"PASS","message":)"
                           R"("reject applies to example.test","tag":"DMARC_ENFORCED",)"
                           R"("args":{"conclusion":"reject applies to example.test"}}]}})"),
              std::string::npos)
        << example;
    EXPECT_NE(gone.find(R"("status":"error","cause":"nxdomain","record":{"domain":"gone.test",)"
                        R"("results":{"ERROR":)"),
              std::string::npos)
        << gone;
}

// --fail-on over a list: status 6 when some domain's report has a finding at
// the level, 1 still first when a line says error; it needs --with-reports.
TEST(ListRun, FailOnCountsTheReportsFindings) {
    DnsTestWorld world;
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=none\""}});
    world.primary1.on("gone.test", "A", {.action = quorvane::testing::Action::NxDomain});
    const auto args = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = {"scan",
                                      "--from",
                                      "-",
                                      "--primary",
                                      world.primary1.endpoint(),
                                      "--fallback",
                                      world.fallback.endpoint(),
                                      "--root",
                                      world.root.endpoint(),
                                      "--resolv-conf",
                                      world.resolv_conf(),
                                      "--system-port",
                                      std::to_string(world.system.port()),
                                      "--discovered-port",
                                      std::to_string(world.auth1.port()),
                                      "--qps",
                                      "0"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    quorvane::cli::Environment environment;
    environment.scan = quorvane::scan::deep_scan_result;
    const TempFile lenient = TempFile::with(R"({"levels": {"DMARC_NOT_ENFORCED": "PASS"}})");
    struct Case {
        std::vector<std::string> extra;
        std::string list;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--with-reports", "dmarc"}, "example.test\n", 0},
        {{"--with-reports", "dmarc", "--fail-on", "WARN"}, "example.test\n", 6},
        {{"--with-reports", "dmarc", "--fail-on", "FAIL"}, "example.test\n", 0},
        // The reports grade by the run's profile.
        {{"--with-reports", "dmarc", "--fail-on", "WARN", "--profile", lenient.path()},
         "example.test\n",
         0},
        {{"--with-reports", "dmarc", "--fail-on", "WARN"}, "example.test\ngone.test\n", 1},
        {{"--with-reports", "spf-test", "--fail-on", "WARN"}, "example.test\n", 0},
        {{"--fail-on", "WARN"}, "example.test\n", 2},
    };
    for (const auto& c : cases) {
        const Result r = run(args(c.extra), environment, c.list);
        EXPECT_EQ(r.status, c.status) << c.extra.back() << " " << c.list << r.err;
    }
}

// The command line's one cap holds over a list's scans, their reports' checks
// side by side and the DNSSEC walks: every server answers late, so the most
// questions the servers of this process ever hold at once is the most the
// run had in flight.
TEST(ListRun, MaxInFlightHoldsOverScansReportsAndDnssecWalks) {
    DnsTestWorld world;
    for (auto* server : {&world.primary1, &world.primary2, &world.fallback, &world.root,
                         &world.auth1, &world.auth2, &world.system}) {
        server->set_reply_delay(std::chrono::milliseconds(10));
    }
    std::string list;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "d" + std::to_string(i) + ".test";
        world.primary1.on(name, "A", {.answer = {name + ". 1 IN A 192.0.2.1"}});
        list += name + "\n";
    }
    quorvane::cli::Environment environment;
    environment.scan = quorvane::scan::deep_scan_result;
    quorvane::testing::ScriptedDnsServer::clear_in_flight_peak_in_process();
    std::vector<std::string> args = {
        "scan", "--from", "-", "--with-reports", "summary,dnssec-chain", "--max-in-flight",
        "4",    "--qps",  "0"};
    const auto servers = world.cli_options();
    args.insert(args.end(), servers.begin(), servers.end());
    const Result r = run(args, environment, list);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("6 domains written (6 ok"), std::string::npos) << r.err;
    EXPECT_LE(quorvane::testing::ScriptedDnsServer::max_in_flight_in_process(), 4u);
    EXPECT_GE(quorvane::testing::ScriptedDnsServer::max_in_flight_in_process(), 3u);
}

} // namespace

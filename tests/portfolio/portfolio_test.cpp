// Runs over many domains: the list reader, shards, the JSON line, the
// append-only output with resume, and the run's stop and limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "dns/client/client.h"
#include "dns/client/query_gate.h"
#include "exec/executor.h"
#include "export/formats.h"
#include "portfolio/domain_list.h"
#include "portfolio/line_output.h"
#include "portfolio/portfolio_run.h"
#include "portfolio/result_line.h"
#include "portfolio/shard.h"
#include "support/dns_test_world.h"
#include "support/fixture_domain.h"
#include "support/fixtures.h"

using namespace quorvane::portfolio;
using quorvane::record::ResultsRecord;
using quorvane::record::Value;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::TempFile;

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The domains of a file's lines, in order.
std::vector<std::string> domains_of(const std::string& text) {
    std::vector<std::string> domains;
    for (const auto& line : lines_of(text)) {
        const auto literal = line_domain_literal(line);
        domains.push_back(literal ? std::string(literal->substr(1, literal->size() - 2)) : "?");
    }
    return domains;
}

struct Read {
    std::vector<std::string> names;
    std::vector<std::size_t> name_lines;
    std::vector<std::size_t> malformed_lines;
};

Read read_list(const std::string& text) {
    std::istringstream in(text);
    DomainList list(in);
    Read read;
    list.on_malformed = [&](const MalformedLine& m) { read.malformed_lines.push_back(m.line); };
    while (auto d = list.next()) {
        read.names.push_back(d->name);
        read.name_lines.push_back(d->line);
    }
    EXPECT_EQ(list.malformed(), read.malformed_lines.size());
    return read;
}

TEST(DomainList, SkipsBlanksCommentsRepeatsAndMalformedLines) {
    struct Case {
        std::string text;
        std::vector<std::string> names;
        std::vector<std::size_t> malformed_lines;
    };
    const std::string long_label(64, 'a');
    const std::vector<Case> cases = {
        {"", {}, {}},
        {"example.com", {"example.com"}, {}}, // no final line feed
        {"\n  \n# all comment\nexample.com # trailing\r\n\t\n", {"example.com"}, {}},
        {"Example.COM.\nexample.com\nEXAMPLE.com\n", {"example.com"}, {}},
        {"a#b.example\n", {"a#b.example"}, {}}, // "#" inside a name is not a comment
        // One domain, in whichever form it is listed: its A-label form.
        {"BÜCHER.test\nbücher.test\nxn--bcher-kva.test\n", {"xn--bcher-kva.test"}, {}},
        {"one.test two.test\nok.test\n" + long_label + ".test\na..test\n.\n",
         {"ok.test"},
         {1, 3, 4, 5}},
        {std::string(2000, 'x') + "\nafter.test\n", {"after.test"}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const Read read = read_list(c.text);
        EXPECT_EQ(read.names, c.names);
        EXPECT_EQ(read.malformed_lines, c.malformed_lines);
    }
}

TEST(DomainList, ReportsTheLineNumberAndTheReason) {
    std::istringstream in("ok.test\n\n# c\nbad name.test\n");
    DomainList list(in);
    std::vector<MalformedLine> seen;
    list.on_malformed = [&](const MalformedLine& m) { seen.push_back(m); };
    while (list.next()) {
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, 4u);
    EXPECT_EQ(seen[0].text, "bad name.test");
    EXPECT_FALSE(seen[0].reason.empty());
}

TEST(Shard, ParsesKOfNAndRefusesTheRest) {
    struct Case {
        std::string text;
        bool ok;
        std::uint32_t index, count;
    };
    const std::vector<Case> cases = {
        {"0/1", true, 0, 1},   {"3/4", true, 3, 4},   {"4/4", false, 0, 0}, {"0/0", false, 0, 0},
        {"-1/4", false, 0, 0}, {"1", false, 0, 0},    {"1/", false, 0, 0},  {"/4", false, 0, 0},
        {"1/4x", false, 0, 0}, {" 1/4", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto shard = parse_shard(c.text);
        ASSERT_EQ(shard.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(shard->index, c.index);
            EXPECT_EQ(shard->count, c.count);
        }
    }
}

TEST(Shard, HashIsFnv1a64AndShardsPartitionTheNames) {
    // The published FNV-1a test vectors: the hash must never change.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);

    // Names with the shards their hashes give, worked out apart from this
    // code: what runs already under way rely on.
    const std::vector<std::tuple<std::string, std::uint64_t, std::uint32_t>> pinned = {
        {"alpha.test", 0xd90b84d3e815c40bULL, 2},
        {"bravo.test", 0xc37254c46a312263ULL, 1},
        {"charlie.test", 0xd8e1e80aa404273dULL, 0},
        {"delta.test", 0x0df0a8ab987648ddULL, 0},
    };
    for (const auto& [name, hash, shard] : pinned) {
        EXPECT_EQ(fnv1a_64(name), hash) << name;
        for (std::uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(in_shard(name, Shard{k, 3}), k == shard) << name << " " << k;
        }
    }

    constexpr std::uint32_t N = 5;
    std::vector<std::size_t> sizes(N);
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "host" + std::to_string(i) + ".test";
        int owners = 0;
        for (std::uint32_t k = 0; k < N; ++k) {
            if (in_shard(name, Shard{k, N})) {
                ++owners;
                ++sizes[k];
            }
        }
        EXPECT_EQ(owners, 1) << name;
    }
    for (const auto size : sizes) {
        EXPECT_GT(size, 120u); // no shard left (nearly) empty
    }
}

ResultsRecord small_record(const std::string& domain) {
    return {{"domain", Value(domain)}, {"A", Value(quorvane::record::List{"192.0.2.1"})}};
}

TEST(ResultLine, OneObjectOnOneLineWithTheExportRecord) {
    DomainResult r;
    r.domain = "example.test";
    r.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678));
    r.seconds = 1.23456;
    r.record = small_record("example.test");
    EXPECT_EQ(result_line(r),
              R"({"domain":"example.test","started":"2026-01-02T03:04:05.678Z","seconds":1.235,)"
              R"("status":"ok","record":{"domain":"example.test","results":{"domain":)"
              R"(["example.test"],"A":["192.0.2.1"]}}})"
              "\n");

    r.status = DomainStatus::Failed;
    r.message = "boom \"quoted\"\nsecond line";
    r.record.reset();
    r.reports = {{"dmarc", {"=== DMARC ===", "\nNo record"}}};
    const std::string line = result_line(r);
    EXPECT_NE(
        line.find(R"("status":"failed","message":"boom \"quoted\"\nsecond line","record":null,)"
                  R"("reports":{"dmarc":["=== DMARC ===","\nNo record"]}})"),
        std::string::npos)
        << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1); // one line

    // A graded report's findings follow the reports, under its kind.
    r.status = DomainStatus::Ok;
    r.reports = {{"summary", {"=== Email Security Summary for example.test ==="}}};
    r.checks = {{"summary",
                 {{"spf", quorvane::catalogue::Grade::Warn, "neutral \u2014 \"?all\"", {}, {}, 1},
                  {"ns",
                   quorvane::catalogue::Grade::Fail,
                   "REFUSED",
                   "ns1.example.test",
                   "192.0.2.53",
                   {}}}}};
    EXPECT_NE(result_line(r).find(
                  R"("reports":{"summary":["=== Email Security Summary for example.test ==="]},)"
                  R"("checks":{"summary":[{"id":"spf","grade":"WARN","message":"neutral )"
                  R"(\u2014 \"?all\""},{"id":"ns","grade":"FAIL","message":"REFUSED",)"
                  R"("server":"ns1.example.test","address":"192.0.2.53"}]}})"),
              std::string::npos)
        << result_line(r);
}

// A domain whose scan ended in an error record names why, one word a cause.
TEST(ResultLine, EachCauseOfAnErrorHasItsOwnWord) {
    using Cause = quorvane::catalogue::Cause;
    const std::vector<std::pair<std::optional<Cause>, std::string>> cases = {
        {Cause::NxDomain, "nxdomain"},
        {Cause::Timeout, "timeout"},
        {Cause::ServerFailure, "server-failure"},
        {Cause::Network, "network"},
        {Cause::Stopped, "stopped"},
        {Cause::NotAsked, "not-asked"},
        {Cause::Other, "other"},
        {std::nullopt, "other"},
    };
    DomainResult r;
    r.domain = "example.test";
    r.status = DomainStatus::Error;
    r.record = small_record("example.test");
    for (const auto& [cause, word] : cases) {
        r.cause = cause;
        const std::string line = result_line(r);
        EXPECT_NE(line.find(R"("status":"error","cause":")" + word + R"(","record":)"),
                  std::string::npos)
            << word << ": " << line;
    }
}

TEST(ResultLine, DomainLiteralReadsBackWhatWasWritten) {
    for (const std::string domain :
         {"example.test", "bücher.test", "we\"ird\\.test", "m\xfcnchen.test"}) {
        DomainResult r;
        r.domain = domain;
        const std::string line = result_line(r);
        const auto literal = line_domain_literal(line);
        ASSERT_TRUE(literal) << domain;
        EXPECT_EQ(*literal, quorvane::exporting::json_string(domain));
    }
    // The line is read as JSON: another spelling of the same string names the
    // same domain, and only the start up to the domain is read.
    EXPECT_EQ(line_domain_literal(R"({"domain":"\u0061.t\/x", "status":)"),
              quorvane::exporting::json_string("a.t/x"));
    for (const std::string line : {"", "{", R"({"domain":)", R"({"domain":"torn)",
                                   R"({"other":"x"})", "[1,2]", R"({"domain":1})"}) {
        EXPECT_FALSE(line_domain_literal(line)) << line;
    }
}

TEST(LineOutput, ResumeCutsOnlyATornLastLineAndAppends) {
    const std::string a = R"({"domain":"a.test","status":"ok"})"
                          "\n";
    const std::string b = R"({"domain":"b.test","status":"ok"})"
                          "\n";
    const std::string torn = R"({"domain":"c.test","sta)";
    struct Case {
        std::string before;
        std::size_t cut;
        std::set<std::string> done;
    };
    const std::vector<Case> cases = {
        {"", 0, {}},
        {a + b, 0, {"\"a.test\"", "\"b.test\""}},
        {a + b + torn, torn.size(), {"\"a.test\"", "\"b.test\""}},
        {torn, torn.size(), {}},
        {a + "not json\n" + b, 0, {"\"a.test\"", "\"b.test\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const TempFile file = TempFile::with(c.before);
        ResumedFile resumed;
        std::string error;
        {
            LineOutput out = LineOutput::append_to(file.path(), true, resumed, error);
            ASSERT_TRUE(out.is_open()) << error;
            ASSERT_TRUE(out.write_line("{\"domain\":\"d.test\"}\n", error)) << error;
        }
        EXPECT_EQ(resumed.cut_bytes, c.cut);
        EXPECT_EQ(std::set<std::string>(resumed.done.begin(), resumed.done.end()), c.done);
        const std::string kept = c.before.substr(0, c.before.size() - c.cut);
        EXPECT_EQ(read_all(file.path()), kept + "{\"domain\":\"d.test\"}\n");
    }
}

TEST(LineOutput, WithoutResumeAFileThatHoldsLinesIsLeftAlone) {
    const TempFile file = TempFile::with("{\"domain\":\"a.test\"}\n");
    ResumedFile resumed;
    std::string error;
    const LineOutput out = LineOutput::append_to(file.path(), false, resumed, error);
    EXPECT_FALSE(out.is_open());
    EXPECT_NE(error.find(file.path()), std::string::npos);
    EXPECT_EQ(read_all(file.path()), "{\"domain\":\"a.test\"}\n");

    const LineOutput nowhere =
        LineOutput::append_to("/nonexistent-dir/out.jsonl", false, resumed, error);
    EXPECT_FALSE(nowhere.is_open());
    EXPECT_NE(error.find("/nonexistent-dir/out.jsonl: "), std::string::npos) << error;
}

// A scan that takes a while and tells how many run at once.
struct FakeScans {
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
    std::chrono::milliseconds delay{5};

    ScanFunction function() {
        return [this](const std::string& domain,
                      const quorvane::scan::ScanOptions& options) -> quorvane::scan::ScanResult {
            ++calls;
            const int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Waits like a lookup: ends early once the run is stopped.
            const auto until = std::chrono::steady_clock::now() + delay;
            while (std::chrono::steady_clock::now() < until &&
                   !options.session.stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            --running;
            if (domain.starts_with("throws")) {
                throw std::runtime_error("no threads left");
            }
            if (domain.starts_with("nx")) {
                return {ResultsRecord{{"ERROR", Value(quorvane::record::List{"NXDOMAIN"})}},
                        quorvane::scan::LookupCause::NxDomain,
                        {}};
            }
            return {small_record(domain), {}, {}};
        };
    }
};

std::string numbered_list(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "d" + std::to_string(i) + ".test\n";
    }
    return text;
}

TEST(PortfolioRun, OneLinePerDomainWithItsStatusAndDomainsInFlightCapped) {
    FakeScans scans;
    std::istringstream in("ok.test\nnx.test\nthrows.test\n# note\nok.test\nbad name\n" +
                          numbered_list(20));
    DomainList list(in);
    std::ostringstream text;
    LineOutput out = LineOutput::to_stream(text);
    RunOptions options;
    options.domains_in_flight = 4;
    RunHooks hooks{.scan = scans.function()};
    const RunSummary summary = run_portfolio(list, out, {}, options, hooks, {}, 23);

    EXPECT_EQ(summary.ok, 21u);
    EXPECT_EQ(summary.errors, 1u);
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(summary.repeated, 1u);
    EXPECT_EQ(summary.malformed, 1u);
    EXPECT_FALSE(summary.interrupted);
    EXPECT_LE(scans.most.load(), 4);
    EXPECT_GE(scans.most.load(), 2);

    const auto lines = lines_of(text.str());
    ASSERT_EQ(lines.size(), 23u);
    std::set<std::string> domains;
    for (const auto& line : lines) {
        domains.insert(std::string(*line_domain_literal(line)));
        if (line.starts_with(R"({"domain":"nx.test")")) {
            EXPECT_NE(
                line.find(R"("status":"error","cause":"nxdomain","record":{"domain":"nx.test",)"
                          R"("results":{"ERROR")"),
                std::string::npos)
                << line;
        } else if (line.starts_with(R"({"domain":"throws.test")")) {
            EXPECT_NE(line.find(R"("status":"failed","message":"no threads left","record":null})"),
                      std::string::npos)
                << line;
        } else {
            EXPECT_NE(line.find(R"("status":"ok")"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(domains.size(), 23u);
}

TEST(PortfolioRun, StopLeavesWholeLinesAndResumeFinishesWithoutRepeats) {
    const std::string list_text = numbered_list(60);
    const TempFile file = TempFile::with("");
    FakeScans scans;
    scans.delay = std::chrono::milliseconds(20);
    RunOptions options;
    options.domains_in_flight = 4;
    RunHooks hooks{.scan = scans.function()};

    std::stop_source stop;
    std::atomic<bool> stopped{false};
    hooks.progress = [&](const RunProgress& p) {
        if (p.done >= 10 && !stopped.exchange(true)) {
            stop.request_stop();
        }
    };
    {
        std::istringstream in(list_text);
        DomainList list(in);
        ResumedFile resumed;
        std::string error;
        LineOutput out = LineOutput::append_to(file.path(), false, resumed, error);
        const RunSummary first = run_portfolio(list, out, {}, options, hooks, stop.get_token());
        EXPECT_TRUE(first.interrupted);
        EXPECT_LT(first.written(), 60u);
    }
    const auto first_domains = domains_of(read_all(file.path()));
    // A crash in the middle of a write leaves a torn line behind.
    std::ofstream(file.path(), std::ios::app) << R"({"domain":"d59.test","sta)";

    hooks.progress = {};
    std::istringstream in(list_text);
    DomainList list(in);
    ResumedFile resumed;
    std::string error;
    LineOutput out = LineOutput::append_to(file.path(), true, resumed, error);
    ASSERT_TRUE(out.is_open()) << error;
    const RunSummary second = run_portfolio(list, out, resumed.done, options, hooks, {});
    EXPECT_FALSE(second.interrupted);
    EXPECT_EQ(second.already_done, first_domains.size());

    const auto all = domains_of(read_all(file.path()));
    EXPECT_EQ(all.size(), 60u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 60u); // none twice
    EXPECT_EQ(std::vector<std::string>(all.begin(),
                                       all.begin() + static_cast<long>(first_domains.size())),
              first_domains); // never rewritten
}

// A line is the domain's result whatever its status: a resumed run scans
// neither a domain whose scan ended with an error nor one that could not
// run, and writes no second line for either.
TEST(PortfolioRun, ResumeSkipsDomainsWhoseLinesSayErrorOrFailed) {
    const std::string before =
        R"({"domain":"nx.test","status":"error","record":{"domain":"nx.test","results":{}}})"
        "\n"
        R"({"domain":"throws.test","status":"failed","message":"no threads left","record":null})"
        "\n";
    const TempFile file = TempFile::with(before);
    FakeScans scans;
    std::istringstream in("nx.test\nthrows.test\nok.test\n");
    DomainList list(in);
    ResumedFile resumed;
    std::string error;
    LineOutput out = LineOutput::append_to(file.path(), true, resumed, error);
    ASSERT_TRUE(out.is_open()) << error;
    const RunSummary summary =
        run_portfolio(list, out, resumed.done, {}, {.scan = scans.function()}, {});
    EXPECT_EQ(summary.already_done, 2u);
    EXPECT_EQ(scans.calls.load(), 1);
    const std::string after = read_all(file.path());
    ASSERT_TRUE(after.starts_with(before)) << after;
    EXPECT_EQ(domains_of(after.substr(before.size())), std::vector<std::string>{"ok.test"});
}

TEST(PortfolioRun, AFailedWriteStopsTheRun) {
    FakeScans scans;
    std::istringstream in(numbered_list(10));
    DomainList list(in);
    std::ostringstream text;
    text.setstate(std::ios::badbit);
    LineOutput out = LineOutput::to_stream(text);
    RunOptions options;
    options.domains_in_flight = 2;
    const RunSummary summary =
        run_portfolio(list, out, {}, options, {.scan = scans.function()}, {});
    EXPECT_FALSE(summary.write_error.empty());
    EXPECT_FALSE(summary.interrupted);
    EXPECT_EQ(summary.written(), 0u);
    EXPECT_LE(scans.calls.load(), 3); // no domain started after the failure but those in flight
}

TEST(QueryGate, SpacesTurnsPerAddressAndEndsAWaitOnStop) {
    quorvane::dns::QueryGate gate(50); // 20 ms apart
    // The fourth turn comes three intervals after the first at the earliest.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(gate.wait_turn("127.0.0.1:53"));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    // Another address has turns of its own: its first goes at once.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(gate.wait_turn("127.0.0.2:53"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(15));

    quorvane::dns::QueryGate slow(0.5); // 2 s apart
    ASSERT_TRUE(slow.wait_turn("127.0.0.1:53"));
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.request_stop();
    });
    EXPECT_FALSE(slow.wait_turn("127.0.0.1:53", stop.get_token()));
    stopper.join();

    quorvane::dns::QueryGate none(0);
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(none.wait_turn("127.0.0.1:53"));
    }

    // An address with a pace of its own keeps it; the others the gate's.
    quorvane::dns::QueryGate split(0.5, {{"127.0.0.3:5353", 0}, {"127.0.0.4", 200}});
    EXPECT_EQ(split.per_second("127.0.0.3:5353"), 0);
    EXPECT_EQ(split.per_second("127.0.0.4"), 200);
    EXPECT_EQ(split.per_second("127.0.0.3"), 0.5); // another port, another address
    const auto unpaced = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(split.wait_turn("127.0.0.3:5353"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - unpaced, std::chrono::milliseconds(500));
    const auto own = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(split.wait_turn("127.0.0.4"));
    }
    EXPECT_GE(std::chrono::steady_clock::now() - own, std::chrono::milliseconds(10));
}

// A lookup waiting for its turn at a slowly paced server holds no slot of
// the executor it runs on: with one slot, a lookup to another server goes
// while the first still waits, not after it.
TEST(QueryGate, ALookupWaitingForItsTurnLeavesItsSlotToALookupOfAnotherServer) {
    ScriptedDnsServer paced{"127.0.0.31"};
    ScriptedDnsServer unpaced{"127.0.0.32"};
    for (auto* server : {&paced, &unpaced}) {
        server->on("a.test", "A", {.answer = {"a.test. 300 IN A 192.0.2.1"}});
    }
    quorvane::dns::QueryGate gate(0.1); // 10 s apart
    quorvane::exec::Executor executor(1);
    quorvane::exec::Lane lane(executor);
    std::stop_source stop;
    std::atomic<int> paced_answered{0};
    std::atomic<bool> unpaced_answered{false};
    std::atomic<bool> second_paced_waiting_then{false};
    auto lookup = [&](const ScriptedDnsServer& server) {
        return quorvane::dns::raw_query({server.address(), server.port()}, "a.test", "A", 5,
                                        stop.get_token(), &gate);
    };
    for (int i = 0; i < 2; ++i) {
        // The first goes at once; the second waits for the next turn.
        lane.submit([&](std::stop_token) {
            if (lookup(paced).ok) {
                ++paced_answered;
            }
        });
    }
    lane.submit([&](std::stop_token) {
        const bool ok = lookup(unpaced).ok;
        second_paced_waiting_then = paced_answered == 1 && paced.queries().size() == 1;
        // Set last: the test reads the flag above once it sees this one.
        unpaced_answered = ok;
    });
    for (int i = 0; i < 1600 && !unpaced_answered && paced_answered < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(unpaced_answered);
    EXPECT_TRUE(second_paced_waiting_then);
    stop.request_stop(); // ends the second wait
    for (int i = 0; i < 400 && lane.queued() + lane.running() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(lane.queued() + lane.running(), 0u);
    EXPECT_EQ(paced_answered, 1);
}

// Real scans through the loopback world: the queries to each server keep the
// pace, whichever domain asks them: the resolvers theirs, the root (a server
// the configuration names as no resolver) the slower one of every other
// server.
TEST(PortfolioRun, QueriesToEachServerKeepThePace) {
    DnsTestWorld world;
    std::istringstream in("a.test\nb.test\nc.test\n");
    DomainList list(in);
    std::ostringstream text;
    LineOutput out = LineOutput::to_stream(text);
    RunOptions options;
    options.scan.dns = world.options();
    options.qps = 100;     // 10 ms apart
    options.auth_qps = 25; // 40 ms apart
    options.domains_in_flight = 3;
    const auto start = std::chrono::steady_clock::now();
    const RunSummary summary = run_portfolio(list, out, {}, options, {}, {});
    EXPECT_EQ(summary.written(), 3u);
    for (const auto& [server, interval] :
         {std::pair{&world.primary1, std::chrono::milliseconds(10)},
          std::pair{&world.root, std::chrono::milliseconds(40)}}) {
        const auto queries = server->queries();
        ASSERT_GT(queries.size(), 3u);
        // The first of n turns at a server comes after the run started and
        // the last n - 1 intervals after the first; a query arrives after it
        // is sent. So the last arrival lies at least that long after the
        // start, however late the server reads it: a bound load cannot
        // break, far above the few milliseconds three unpaced scans take.
        const auto last =
            std::max_element(queries.begin(), queries.end(), [](const auto& a, const auto& b) {
                return a.received_at < b.received_at;
            });
        EXPECT_GE(last->received_at - start, interval * static_cast<long>(queries.size() - 1))
            << server->address() << ": " << queries.size() << " queries";
    }
}

// Every query of a run goes to this one server (as root, resolvers and the
// configured resolver), which answers after a delay: the most questions it
// ever holds at once is the most the run had in flight.
struct OneServer {
    ScriptedDnsServer server{"127.0.0.21"};
    TempFile resolv_conf = TempFile::with("nameserver 127.0.0.21\n");

    explicit OneServer(const std::vector<std::string>& domains) {
        for (const auto& domain : domains) {
            quorvane::testing::serve_fixture_domain(server, domain);
            // Its name servers, found through the root, are this server too.
            for (const std::string ns : {"ns1.", "ns2."}) {
                server.on(ns + domain, "A", {.answer = {ns + domain + ". 300 IN A 127.0.0.21"}});
            }
        }
        server.set_reply_delay(std::chrono::milliseconds(15));
    }

    RunOptions options(std::size_t cap, std::size_t domains) const {
        RunOptions o;
        o.scan.dns.primary = {server.endpoint()};
        o.scan.dns.fallback = {server.endpoint()};
        o.scan.dns.root_servers = {server.endpoint()};
        o.scan.dns.resolv_conf = resolv_conf.path();
        o.scan.dns.system_port = server.port();
        o.scan.dns.discovered_port = server.port();
        o.scan.dns.time_scale = DnsTestWorld::GENEROUS;
        o.scan.max_in_flight = cap;
        o.max_in_flight = cap;
        o.domains_in_flight = domains;
        o.qps = 0;
        o.auth_qps = 0;
        return o;
    }
};

// The cap holds over all the domains open at once, their reports' parallel
// probes (the DKIM selectors, sixteen at a time on their own, the summary's
// checks side by side, the DNSSEC walk's questions) included.
TEST(PortfolioRun, QueriesInFlightStayWithinTheCapOverEveryDomainAndReport) {
    std::vector<std::string> names;
    std::string list_text;
    for (int i = 0; i < 8; ++i) {
        names.push_back("f" + std::to_string(i) + ".test");
        list_text += names.back() + "\n";
    }
    const OneServer world(names);
    constexpr std::size_t CAP = 4;
    RunOptions options = world.options(CAP, 4);
    options.reports = {"dkim", "summary", "dnssec-chain"};
    RunHooks hooks;
    std::istringstream in(list_text);
    DomainList list(in);
    std::ostringstream text;
    LineOutput out = LineOutput::to_stream(text);
    const RunSummary summary = run_portfolio(list, out, {}, options, hooks, {});
    EXPECT_EQ(summary.ok, 8u) << text.str();
    EXPECT_NE(text.str().find(R"("dkim":["=== DKIM Scan Results for f0.test ===")"),
              std::string::npos);
    EXPECT_LE(world.server.max_in_flight(), CAP);
    EXPECT_GE(world.server.max_in_flight(), CAP - 1); // the cap is used, not just kept
}

// A domain is one job: its scan and its reports share one question memory,
// so the DNSSEC walk the summary makes and the one dnssec-chain makes ask
// each of their questions once, and the reports read as they do apart.
TEST(PortfolioRun, ADomainsScanAndReportsAskEachQuestionOnce) {
    OneServer world({"f0.test"});
    RunOptions options = world.options(8, 1);
    options.delegation_cache = false; // the root's and test.'s sets are asked per walk too
    const auto run = [&](const std::vector<std::string>& reports) {
        options.reports = reports;
        world.server.clear_queries();
        std::istringstream in("f0.test\n");
        DomainList list(in);
        std::ostringstream text;
        LineOutput out = LineOutput::to_stream(text);
        EXPECT_EQ(run_portfolio(list, out, {}, options, {}, {}).ok, 1u);
        return text.str();
    };
    const std::string both = run({"summary", "dnssec-chain"});
    std::map<std::pair<std::string, std::string>, int> walked;
    for (const auto& q : world.server.queries()) {
        if (q.dnssec_ok) {
            ++walked[{q.name, q.type}];
        }
    }
    ASSERT_FALSE(walked.empty());
    for (const auto& [question, times] : walked) {
        EXPECT_EQ(times, 1) << question.first << " " << question.second;
    }
    const std::string chain_alone = run({"dnssec-chain"});
    const auto chain_of = [](const std::string& line) {
        const auto from = line.find(R"("dnssec-chain":[)");
        return line.substr(from, line.find(']', from) - from);
    };
    EXPECT_EQ(chain_of(both), chain_of(chain_alone));
}

// A domain that asks nothing for a while leaves its share of the cap to the
// domain that is asking: a share split per domain would hold the busy one
// at half the cap.
TEST(PortfolioRun, AnIdleDomainLeavesItsShareOfTheCapToTheOthers) {
    const OneServer world({"busy.test"});
    constexpr std::size_t CAP = 8;
    const RunOptions options = world.options(CAP, 2);
    std::atomic<bool> busy_done{false};
    RunHooks hooks;
    hooks.scan = [&](const std::string& domain,
                     const quorvane::scan::ScanOptions& o) -> quorvane::scan::ScanResult {
        if (domain == "idle.test") {
            // Open the whole time the busy domain is scanned, asking nothing.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!busy_done && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return {small_record(domain), {}, {}};
        }
        auto result = quorvane::scan::deep_scan_result(domain, {}, o);
        busy_done = true;
        return result;
    };
    std::istringstream in("idle.test\nbusy.test\n");
    DomainList list(in);
    std::ostringstream text;
    LineOutput out = LineOutput::to_stream(text);
    const RunSummary summary = run_portfolio(list, out, {}, options, hooks, {});
    EXPECT_EQ(summary.ok, 2u) << text.str();
    EXPECT_GT(world.server.max_in_flight(), CAP / 2);
    EXPECT_LE(world.server.max_in_flight(), CAP);
}

} // namespace

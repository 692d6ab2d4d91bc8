// How a scan fails: the stop rule at every record step, for every kind of
// failure, and probes whose lookups fail being dropped; the cause of each
// failed lookup kept beside the record, which stays as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "export/formats.h"
#include "scan/deep_scan.h"
#include "scan/pipeline.h"
#include "scan/steps.h"
#include "support/dns_test_world.h"

using quorvane::record::List;
using quorvane::record::Map;
using quorvane::record::MapEntry;
using quorvane::record::ResultsRecord;
using quorvane::record::Value;
using quorvane::scan::deep_scan;
using quorvane::scan::LookupCause;
using quorvane::scan::LookupFailure;
using quorvane::scan::ScanOptions;
using quorvane::scan::ScanResult;
using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;
using quorvane::testing::Script;

namespace record = quorvane::record;

namespace quorvane::scan {
// Readable failure output for causes and failed lookups.
inline void PrintTo(LookupCause cause, std::ostream* os) {
    static constexpr const char* NAMES[] = {"NxDomain", "Timeout",  "ServerFailure", "Network",
                                            "Stopped",  "NotAsked", "Other"};
    *os << NAMES[static_cast<int>(cause)];
}
inline void PrintTo(const LookupFailure& failure, std::ostream* os) {
    *os << failure.key << ' ' << failure.question << ' ';
    PrintTo(failure.cause, os);
}
} // namespace quorvane::scan

namespace {

using Progress = std::vector<std::pair<int, int>>;

class ScanFailures : public ::testing::Test {
protected:
    DnsTestWorld world;

    ScanOptions options(std::size_t max_in_flight) const {
        ScanOptions o;
        o.dns = world.options();
        o.session = world.session();
        o.pause = std::chrono::milliseconds(0);
        o.max_in_flight = max_in_flight;
        return o;
    }
    ResultsRecord scan(const std::string& domain, Progress& progress,
                       std::size_t max_in_flight = ScanOptions{}.max_in_flight) const {
        return scan_result(domain, progress, max_in_flight).record;
    }
    ScanResult scan_result(const std::string& domain, Progress& progress,
                           std::size_t max_in_flight = ScanOptions{}.max_in_flight) const {
        std::mutex mutex;
        return quorvane::scan::deep_scan_result(
            domain,
            [&](int done, int total) {
                const std::lock_guard lock(mutex);
                progress.emplace_back(done, total);
            },
            options(max_in_flight));
    }
    void answer(const std::string& name, const std::string& type, const std::string& rdata) {
        world.primary1.on(name, type, {.answer = {name + ". 300 IN " + type + " " + rdata}});
    }
};

// A failed lookup at any of the seven record steps ends the scan with that
// lookup's message alone. Progress was reported for the steps before it only:
// all of them one lookup at a time; pipelined, those final before the failure
// decided the result.
TEST_F(ScanFailures, EveryRecordStepStopsTheScanWithItsOwnMessage) {
    world.time_scale = DnsTestWorld::SHORT; // silent servers among the cases
    struct Case {
        int step;
        std::string type;
        Action action;
        LookupCause cause; // kept beside the record
    };
    const std::vector<Case> cases = {
        {1, "A", Action::NxDomain, LookupCause::NxDomain},
        {3, "AAAA", Action::ServFail, LookupCause::ServerFailure},
        {4, "MX", Action::NoReply, LookupCause::Timeout},
        {5, "NS", Action::NxDomain, LookupCause::NxDomain},
        {6, "TXT", Action::ServFail, LookupCause::ServerFailure},
        {7, "SOA", Action::NoReply, LookupCause::Timeout},
        {8, "CNAME", Action::NxDomain, LookupCause::NxDomain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Its own domain per case; every lookup before the failing one answers.
        const std::string domain = "step" + std::to_string(c.step) + ".test";
        answer(domain, "A", "192.0.2.1");
        for (auto* server : {&world.primary1, &world.primary2}) {
            server->on(domain, c.type, {.action = c.action});
        }
        std::string message;
        switch (c.action) {
        case Action::NxDomain:
            message = "Domain does not exist (NXDOMAIN): " + domain;
            break;
        case Action::NoReply:
            message = "DNS query timed out for " + domain;
            break;
        default:
            message = "All nameservers failed to answer the query " + domain + ". IN " + c.type +
                      ": " + world.primary1.endpoint() + " answered SERVFAIL; " +
                      world.primary2.endpoint() + " answered SERVFAIL";
        }
        Progress before;
        for (int step = 1; step < c.step; ++step) {
            before.emplace_back(step, 15);
        }
        for (const std::size_t max_in_flight : {std::size_t{1}, ScanOptions{}.max_in_flight}) {
            SCOPED_TRACE(max_in_flight);
            Progress progress;
            const ScanResult result = scan_result(domain, progress, max_in_flight);
            EXPECT_EQ(result.record, (ResultsRecord{{"ERROR", Value(List{message})}}));
            EXPECT_EQ(result.error_cause, c.cause);
            EXPECT_EQ(result.failures, (std::vector<LookupFailure>{{c.type, domain, c.cause}}));
            if (max_in_flight == 1) {
                EXPECT_EQ(progress, before);
            } else {
                EXPECT_TRUE(progress.size() <= before.size() &&
                            std::equal(progress.begin(), progress.end(), before.begin()))
                    << progress.size();
            }
        }
    }
}

// A probe whose lookup fails, times out or finds nothing is left out of the
// probe maps, exactly like a host that does not exist.
TEST_F(ScanFailures, FailedProbesAreDroppedFromTheProbeMaps) {
    world.time_scale = DnsTestWorld::SHORT;
    const std::string d = "probe.test";
    answer(d, "A", "192.0.2.1");
    answer(d, "MX", "10 MX.Probe.Test.");
    answer("mail." + d, "A", "192.0.2.25");
    answer("www." + d, "CNAME", "edge.cdn.test.");
    answer("mx." + d, "CNAME", "relay.cdn.test.");
    for (auto* server : {&world.primary1, &world.primary2}) {
        server->on("ftp." + d, "*", {.action = Action::NoReply});
        server->on("smtp." + d, "*", {.action = Action::ServFail});
        server->on("imap." + d, "*", {.action = Action::NxDomain});
        // Silent for the alias search's candidate from the MX answer too.
        server->on("autodiscover." + d, "*", {.action = Action::NoReply});
    }
    Progress progress;
    const ScanResult result = scan_result(d, progress);
    const ResultsRecord& record = result.record;

    EXPECT_EQ(*record::map_find(record, "SERVICE_A"),
              Value(Map{MapEntry{"mail." + d, Value(List{"192.0.2.25"})}}));
    EXPECT_EQ(*record::map_find(record, "SERVICE_CNAME"),
              Value(Map{MapEntry{"www." + d, Value(List{"edge.cdn.test."})}}));
    // The exchange, written in upper case, is the same candidate as mx.probe.test.
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"),
              Value(Map{MapEntry{"mx." + d, Value(List{"relay.cdn.test."})},
                        MapEntry{"www." + d, Value(List{"edge.cdn.test."})}}));
    EXPECT_EQ(progress.size(), 15u);

    // Beside the record, the dropped hosts that did not answer are told from
    // those that do not exist; hosts that answered, empty or not, are not there.
    EXPECT_FALSE(result.error_cause.has_value());
    const auto has = [&](const LookupFailure& f) {
        return std::find(result.failures.begin(), result.failures.end(), f) !=
               result.failures.end();
    };
    EXPECT_TRUE(has({"SERVICE_A", "ftp." + d, LookupCause::Timeout}));
    EXPECT_TRUE(has({"SERVICE_A", "smtp." + d, LookupCause::ServerFailure}));
    EXPECT_TRUE(has({"SERVICE_A", "imap." + d, LookupCause::NxDomain}));
    EXPECT_TRUE(has({"DISCOVERED_CNAME", "autodiscover." + d, LookupCause::Timeout}));
    for (const auto& f : result.failures) {
        EXPECT_TRUE(f.question.starts_with("ftp.") || f.question.starts_with("smtp.") ||
                    f.question.starts_with("imap.") || f.question.starts_with("autodiscover."))
            << f.key << ' ' << f.question;
    }
}

// A loopback port nothing listens on: a query sent there is refused at once.
std::string closed_endpoint() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// The cause of a failed record lookup reaches the scan's result, a network
// error and a refusal told apart, while the record, and so every export
// format's bytes, are those of the message alone.
TEST_F(ScanFailures, CauseKeptBesideTheRecordWithEveryExportUnchanged) {
    world.time_scale = DnsTestWorld::SHORT;
    const std::string refused = "refused.test";
    for (auto* server : {&world.primary1, &world.primary2}) {
        server->on(refused, "A", {.action = Action::Refused});
    }
    struct Case {
        std::string domain;
        bool unreachable; // the resolvers' ports are closed
        LookupCause cause;
        std::string says;
    };
    const std::vector<Case> cases = {
        {refused, false, LookupCause::ServerFailure, "answered REFUSED"},
        {"unreachable.test", true, LookupCause::Network, "All nameservers failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        ScanOptions o = options(ScanOptions{}.max_in_flight);
        if (c.unreachable) {
            o.dns.primary = {closed_endpoint(), closed_endpoint()};
        }
        const ScanResult result = quorvane::scan::deep_scan_result(c.domain, {}, o);
        ASSERT_EQ(result.record.size(), 1u);
        const Value* error = record::map_find(result.record, "ERROR");
        ASSERT_NE(error, nullptr);
        const std::string message = error->as_list().at(0);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(result.error_cause, c.cause) << message;
        EXPECT_EQ(result.failures, (std::vector<LookupFailure>{{"A", c.domain, c.cause}}));

        namespace ex = quorvane::exporting;
        const ResultsRecord plain{{"ERROR", Value(List{message})}};
        EXPECT_EQ(result.record, plain);
        EXPECT_EQ(ex::json_text(result.record, c.domain), ex::json_text(plain, c.domain));
        EXPECT_EQ(ex::json_compact(result.record, c.domain), ex::json_compact(plain, c.domain));
        EXPECT_EQ(ex::zone_text(result.record, c.domain), ex::zone_text(plain, c.domain));
        EXPECT_EQ(ex::csv_text(result.record), ex::csv_text(plain));
        EXPECT_EQ(ex::build_all_results_text(result.record), ex::build_all_results_text(plain));
    }
}

// Names are lower-cased by the Unicode rules before anything is asked, the
// alias candidates from the MX and NS answers included.
TEST_F(ScanFailures, NonAsciiNamesAreLowerCasedEverywhere) {
    const std::string d = "xn--bcher-kva.test"; // bücher.test
    answer(d, "A", "192.0.2.1");
    answer(d, "NS", "NS.XN--BCHER-KVA.TEST.");
    answer("ns." + d, "CNAME", "host.cdn.test.");
    Progress progress;
    const ResultsRecord record = scan("BÜCHER.Test", progress);

    EXPECT_EQ(*record::map_find(record, "domain"), Value("bücher.test"));
    EXPECT_EQ(*record::map_find(record, "A"), Value(List{"192.0.2.1"}));
    // The NS host is an ASCII name already; the candidate list holds it in
    // lower case, and its alias is found.
    EXPECT_EQ(*record::map_find(record, "DISCOVERED_CNAME"),
              Value(Map{MapEntry{"ns." + d, Value(List{"host.cdn.test."})}}));
    EXPECT_EQ(world.primary1.count("www.xn--bcher-kva.test", "A"), 1u);
}

// An extended step that fails stores the lower-case "error" map with the
// failure's text, and the scan goes on to its end.
TEST_F(ScanFailures, FailingExtendedStepStoresTheErrorMapAndTheScanGoesOn) {
    answer("example.test", "A", "192.0.2.1");
    auto steps = quorvane::scan::scan_steps("example.test");
    for (auto& step : steps) {
        if (step.key == "DMARC") {
            step.value = [](const auto&, const auto&, const auto&) -> Value {
                throw std::runtime_error("no memory for the report");
            };
        }
        if (step.key == "DNSSEC") {
            step.value = [](const auto&, const auto&, const auto&) -> Value { throw 42; };
        }
    }
    Progress progress;
    std::mutex mutex;
    const ResultsRecord record = quorvane::scan::run_pipeline(
        "example.test",
        [&](int done, int total) {
            const std::lock_guard lock(mutex);
            progress.emplace_back(done, total);
        },
        options(ScanOptions{}.max_in_flight), std::move(steps));

    EXPECT_EQ(*record::map_find(record, "DMARC"), record::lower_error("no memory for the report"));
    EXPECT_EQ(*record::map_find(record, "DNSSEC"), record::lower_error("Unknown failure"));
    EXPECT_EQ(record.size(), 16u);
    EXPECT_EQ(progress.size(), 15u);
}

} // namespace

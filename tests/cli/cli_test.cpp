// The command-line contract: formats, reports, exit codes and usage errors.

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "dns/health/checks.h"
#include "export/formats.h"
#include "findings/profile.h"
#include "support/dns_test_world.h"
#include "support/fixtures.h"
#include "util/text.h"
#include "version.h"

using quorvane::testing::Action;
using quorvane::testing::DnsTestWorld;

namespace {

// What one run of the program leaves behind. The two streams are kept apart because the tests
// below pin which of them a text goes to, often by requiring the other to be empty.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with its own world:
// answers scripted and questions recorded in one test don't reach the next. Within a test they add
// up over its runs.
class Cli : public ::testing::Test {
protected:
    DnsTestWorld world;

    // args with every server option pointing into the world, after the
    // command (and the report kind).
    std::vector<std::string> with_servers(std::vector<std::string> args) const {
        // The list is a copy of the caller's, so the same test row can be run again without the
        // server options piling up in it.
        std::vector<std::string> servers = world.cli_options();
        servers.push_back("--no-pacing");
        // The options go in behind the words that choose what to do: {"scan", "x.test"} takes them
        // at index 1, {"report", "dmarc", "x.test"} at index 2. Standing before the test's own
        // options, they are not turned into plain words by a "--" further on. The list must hold a
        // command, and "report" must be followed by a kind, or the insert position lies outside
        // the list.
        args.insert(args.begin() + (args[0] == "report" ? 2 : 1), servers.begin(), servers.end());
        return args;
    }

    // Runs the program in this process, with string streams in place of the terminal. Pass servers
    // as false for an empty list, since with_servers reads args[0], and for lines that are refused
    // or answered without a lookup.
    Result run(std::vector<std::string> args, bool servers = true) {
        if (servers) {
            // Moving out of args is fine here because the same statement assigns it again from the
            // returned list.
            args = with_servers(std::move(args));
        }
        std::ostringstream out;
        std::ostringstream err;
        // The status is taken first and the streams are read afterwards, once the run has written
        // what it will write.
        const int status = quorvane::cli::run(args, out, err);
        return {status, out.str(), err.str()};
    }
};

// Covers the ways a command line can be wrong: no command, unknown words, bad values, one argument
// too many or too few. The wording is left to UsageErrorsSayWhatWasMeant; here only the status,
// the silent standard output and the single line count.
TEST_F(Cli, UsageErrorsExitTwoWithOneLine) {
    // The first row is an empty command line. The numeric rows sit just outside a limit where
    // there is one: port 0 and 65536 around 1 to 65535, and 0 and 257 around the 1 to 256 that the
    // help gives for --max-in-flight. A domain of blanks counts as a missing one.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"scan"},
        {"frobnicate", "example.test"},
        {"scan", "--format", "xml", "example.test"},
        {"scan", "--primary", "not-an-ip", "example.test"},
        {"scan", "--primary", "127.0.0.1:99999", "example.test"},
        {"scan", "--discovered-port", "0", "example.test"},
        {"scan", "--system-port", "65536", "example.test"},
        {"scan", "--max-in-flight", "0", "example.test"},
        {"scan", "--max-in-flight", "many", "example.test"},
        {"scan", "--max-in-flight", "257", "example.test"},
        {"scan", "--bogus", "example.test"},
        {"scan", "example.test", "extra.test"},
        {"scan", "   "},
        {"report", "spf", "example.test"},
        {"report", "dmarc"},
        {"scan", "--resolv-conf"},
    };
    for (const auto& args : cases) {
        const Result r = run(args, false);
        // Joined only to label a failure, since the loop would otherwise not tell which row went
        // wrong.
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        EXPECT_EQ(r.status, 2) << joined;
        EXPECT_TRUE(r.out.empty()) << joined;
        // Counting newlines checks two things at once: the message is ended, and nothing such as a
        // usage text follows it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << joined << r.err;
    }
}

TEST_F(Cli, HelpAndVersion) {
    const Result help = run({"--help"}, false);
    EXPECT_EQ(help.status, 0);
    // Compares the part before the list of report kinds, so a new kind doesn't touch this text.
    // Should the marker be missing, find gives npos, substr returns the whole help, and the
    // comparison fails as it ought to.
    EXPECT_EQ(help.out.substr(0, help.out.find("\n\nReport kinds:")),
              "Usage:\n  quorvane-cli scan [options] DOMAIN\n"
              "  quorvane-cli report KIND [options] DOMAIN\n"
              "  quorvane-cli scan --from FILE [options]\n"
              "  quorvane-cli checks [options]\n"
              "  quorvane-cli profile\n\n"
              "Runs a deep scan of DOMAIN, or one report, and writes it to standard output.\n"
              "With --from, scans every domain of a list and writes one JSON line each.\n"
              "checks lists every report kind's finding tags with their levels, arguments and\n"
              "RFC sections; profile prints the default profile (levels and thresholds).");
    // Pins one description that is too long for its line. The option takes 19 columns and 12
    // spaces, so the text starts at index 31, and the continuation is indented to the same place.
    EXPECT_NE(help.out.find("\n  --max-in-flight N            at most N (1 to 256) queries in "
                            "flight at once\n                               over the whole scan"),
              std::string::npos);
    EXPECT_NE(help.out.find("\n  -h, --help                   show "), std::string::npos);
    // Every line fits 80 columns, and every description starts in column 31,
    // on the option's line or the next.
    std::istringstream lines(help.out);
    // getline drops the newline, so size() is the width of the line itself.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        // A line no longer than 31 characters can only hold the option, with its description on
        // the next line, so the column check would have nothing to look at.
        if (line.starts_with("  -") && line.size() > 31) {
            // Indexes count from 0: 29 and 30 must be the gap and 31 the first letter of the
            // description. Testing both sides catches a text that starts too early as well as one
            // that starts too late.
            EXPECT_EQ(line.substr(29, 2), "  ") << line;
            EXPECT_NE(line[31], ' ') << line;
        }
    }
    // -h is --help, anywhere before "--", whatever else the line holds.
    EXPECT_EQ(run({"scan", "--bogus", "-h"}, false).out, help.out);
    // The expected text is built from the VERSION constant, so a release doesn't need a change
    // here.
    const Result version = run({"--version"}, false);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quorvane-cli ") + quorvane::VERSION + "\n");
}

// Each mistake gets its own line, with the option, command or kind it was
// most likely meant as.
TEST_F(Cli, UsageErrorsSayWhatWasMeant) {
    // err is only the middle of the message: the loop adds the program's name before it and the
    // pointer to --help after it.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rows pair up around edges. "--p" begins three options and all three are offered, while
    // "--zzz" is near none and gets no suggestion. "--format=" carries an empty value, which is
    // refused as an unknown word; "--format" at the end has no value at all and gets a different
    // message.
    const std::vector<Case> cases = {
        {{"scan", "--primray", "127.0.0.1", "example.test"},
         "unknown option --primray; did you mean --primary?"},
        {{"scan", "--p", "example.test"},
         "unknown option --p; did you mean --primary, --progress or --profile?"},
        {{"scan", "--zzz", "example.test"}, "unknown option --zzz"},
        {{"scan", "-x", "example.test"}, "unknown option -x"},
        {{"scan", "--format=jsno", "example.test"},
         "--format: unknown value 'jsno' (text, json, csv, zone or dot); did you mean json?"},
        {{"scan", "--format="}, "--format: unknown value '' (text, json, csv, zone or dot)"},
        {{"scan", "--progress=yes", "example.test"}, "--progress takes no value"},
        {{"scan", "example.test", "--format"}, "--format needs a value"},
        {{"scna", "example.test"},
         "unknown command 'scna' (scan, report, checks or profile); did you mean scan?"},
        {{"report", "spf", "example.test"},
         "unknown report kind 'spf'; did you mean spf-test or spf-deep?"},
        {{"report", "dmarc", "--format", "csv", "example.test"},
         "a report is written as text or json, not csv"},
        // The chain-of-trust graph is the one report with a dot form.
        {{"report", "dmarc", "--format", "dot", "example.test"},
         "dot is the format of report dnssec-chain alone"},
        {{"scan", "--format", "dot", "example.test"},
         "dot is the format of report dnssec-chain alone"},
        // After "--" an option is a word like any other.
        {{"scan", "--", "--format", "example.test"}, "too many arguments"},
        {{"scan", "--primary=", "example.test"}, "--primary needs at least one server"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args, false);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        // Compares the whole stream, so a second message or a missing newline fails too.
        EXPECT_EQ(r.err, "quorvane-cli: " + c.err + " (see --help)\n");
    }
}

// Every row of the option table is parsed the same way, so an option added
// later gets these checks too.
TEST_F(Cli, EveryOptionChecksItsValue) {
    // Walks the program's own table, so the names below are not listed by hand.
    for (const auto& option : quorvane::cli::options()) {
        const std::string name(option.name);
        // These two answer by themselves and exit 0, as HelpAndVersion shows, so they don't give
        // the usage error expected from the others.
        if (name == "--help" || name == "--version") {
            continue;
        }
        // An option that takes a value stands last, after the domain, so there is no word left for
        // it to take. One that takes none gets "=1" glued on. The command is scan even for options
        // scan doesn't accept, such as --selector, so a wrong or missing value has to be reported
        // ahead of an option that doesn't belong to the command.
        const Result r = option.takes_value() ? run({"scan", "example.test", name}, false)
                                              : run({"scan", name + "=1", "example.test"}, false);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "quorvane-cli: " + name +
                             (option.takes_value() ? " needs a value" : " takes no value") +
                             " (see --help)\n");
    }
}

// An option that belongs to some commands only, given more than once: as a
// row added to the table would be.
TEST(CommandLine, OptionOfSomeCommandsGivenTwice) {
    using quorvane::cli::Invocation;
    // Declared before the table because the new row's apply holds a reference to it and must not
    // outlive it.
    std::vector<std::string> extras;
    // A copy, so that the row added next stays within this test and the program's own table is
    // unchanged.
    std::vector<quorvane::cli::OptionSpec> table = quorvane::cli::options();
    // A command is named alone, as "scan", or with its kind, as "report dkim". That is what lets
    // the row be accepted for one report and refused for another below. apply appends, so extras
    // shows how often and in what order it was called.
    table.push_back(
        {.name = "--extra",
         .value_name = "NAME",
         .help = "an extra word",
         .commands = {"scan", "report dkim"},
         .apply = [&extras](Invocation&, const std::string& v) { extras.push_back(v); }});
    // The first --extra comes before the command is known, so whether it is allowed can't be
    // settled while reading it; the second comes after the kind and uses "=". Both must reach
    // apply, in the order written.
    const Invocation dkim = quorvane::cli::parse(
        {"--extra", "a", "report", "dkim", "--extra=b", "example.test"}, table);
    EXPECT_EQ(dkim.kind, "dkim");
    EXPECT_EQ(extras, (std::vector<std::string>{"a", "b"}));
    // Parsed for its acceptance alone. This call also appends "c" to extras, which is why extras
    // is compared before it.
    EXPECT_NO_THROW(quorvane::cli::parse({"scan", "--extra", "c", "example.test"}, table));
    // Written out as try and catch instead of EXPECT_THROW because the message matters too. If
    // nothing is thrown, the ADD_FAILURE line is reached.
    try {
        quorvane::cli::parse({"report", "dmarc", "--extra", "a", "example.test"}, table);
        ADD_FAILURE() << "accepted --extra for report dmarc";
    } catch (const quorvane::cli::UsageError& e) {
        // The list of commands in the message comes from the row's own commands, joined with "or".
        EXPECT_STREQ(e.what(), "--extra is for scan or report dkim only");
    }
}

TEST_F(Cli, OptionsStandAnywhereWithOrWithoutEquals) {
    // A record that only primary1 holds, so equal output below also means that the lookup reached
    // this server.
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=none\""}});
    const Result expected = run({"report", "dmarc", "--format", "json", "example.test"});
    // The later runs are compared with this one, so the test stops here if it failed: comparing
    // with an error's empty output would prove nothing.
    ASSERT_EQ(expected.status, 0) << expected.err;
    // Four ways to write the same request. In the last, --format is given twice and the later one
    // wins: text, then json, gives JSON.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"report", "dmarc", "--format=json", "example.test"},
             {"report", "dmarc", "example.test", "--format", "json"},
             {"report", "dmarc", "--format", "json", "--", "example.test"},
             {"report", "dmarc", "--format=text", "--format=json", "example.test"},
         }) {
        // The third word differs in every row, which makes it enough of a label.
        EXPECT_EQ(run(args).out, expected.out) << args[2];
    }
    // Server options written with "=" point the lookups just as well.
    std::ostringstream out;
    std::ostringstream err;
    // Calls the program directly because run would either add the server options in their two-word
    // form or leave them out. Here every option precedes the command, so the parser must also find
    // "report", "dmarc" and the domain behind seven options.
    EXPECT_EQ(quorvane::cli::run({"--primary=" + world.primary1.endpoint(),
                                  "--fallback=" + world.fallback.endpoint(),
                                  "--root=" + world.root.endpoint(),
                                  "--resolv-conf=" + world.resolv_conf(),
                                  "--system-port=" + std::to_string(world.system.port()),
                                  "--discovered-port=" + std::to_string(world.auth1.port()),
                                  "--format=json", "report", "dmarc", "example.test"},
                                 out, err),
              0);
    EXPECT_EQ(out.str(), expected.out);
}

TEST_F(Cli, ScanWritesEachFormatExactly) {
    // The only answer scripted for the domain. Every other kind of record comes back empty, which
    // shows how each format treats a kind with no values.
    world.primary1.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    // These three texts recur in all four formats, so they are shared; what differs between the
    // cases below is only the format's own layout.
    const std::string dmarc = "=== DMARC Report for example.test ===";
    const std::string dkim = "=== DKIM Scan Results for example.test ===";
    const std::string hidden = "Hidden by DNS provider";
    struct Case {
        std::string format;
        std::string out;
    };
    // A kind without values keeps its heading in text and an empty list in JSON but has no row in
    // CSV or zone: MX gives "MX Records:", "MX": [] and nothing. A kind with two values, such as
    // DMARC here, gives two rows. CSV rows end in CRLF, and the scan's JSON ends at its brace
    // without a newline, unlike a report's JSON.
    const std::vector<Case> cases = {
        {"text", "domain Records:\n  example.test\n\nA Records:\n  192.0.2.1\n\n"
                 "SERVICE_A Records:\n\nAAAA Records:\n\nMX Records:\n\nNS Records:\n\n"
                 "TXT Records:\n\nSOA Records:\n\nCNAME Records:\n  " +
                     hidden +
                     "\n\n"
                     "PTR Records:\n  192.0.2.1: []\n\nSERVICE_CNAME Records:\n  " +
                     hidden +
                     "\n\n"
                     "DISCOVERED_CNAME Records:\n  " +
                     hidden +
                     "\n\nSPF Records:\n\n"
                     "DMARC Records:\n  " +
                     dmarc +
                     "\n  No DMARC record found\n\n"
                     "DKIM Records:\n  " +
                     dkim +
                     "\n  No DKIM selectors found\n\n"
                     "DNSSEC Records:\n  False\n"},
        {"json", "{\n    \"domain\": \"Example.Test\",\n    \"results\": {\n"
                 "        \"domain\": [\n            \"example.test\"\n        ],\n"
                 "        \"A\": [\n            \"192.0.2.1\"\n        ],\n"
                 "        \"SERVICE_A\": [],\n        \"AAAA\": [],\n        \"MX\": [],\n"
                 "        \"NS\": [],\n        \"TXT\": [],\n        \"SOA\": [],\n"
                 "        \"CNAME\": [\n            \"" +
                     hidden +
                     "\"\n        ],\n"
                     "        \"PTR\": [\n            \"192.0.2.1: []\"\n        ],\n"
                     "        \"SERVICE_CNAME\": [\n            \"" +
                     hidden +
                     "\"\n        ],\n"
                     "        \"DISCOVERED_CNAME\": [\n            \"" +
                     hidden +
                     "\"\n        ],\n"
                     "        \"SPF\": [],\n"
                     "        \"DMARC\": [\n            \"" +
                     dmarc +
                     "\",\n"
                     "            \"No DMARC record found\"\n        ],\n"
                     "        \"DKIM\": [\n            \"" +
                     dkim +
                     "\",\n"
                     "            \"No DKIM selectors found\"\n        ],\n"
                     "        \"DNSSEC\": [\n            \"False\"\n        ]\n    }\n}"},
        {"csv", "Record Type,Value\r\ndomain,example.test\r\nA,192.0.2.1\r\n"
                "CNAME," +
                    hidden + "\r\nPTR,192.0.2.1: []\r\nSERVICE_CNAME," + hidden +
                    "\r\n"
                    "DISCOVERED_CNAME," +
                    hidden + "\r\nDMARC," + dmarc +
                    "\r\n"
                    "DMARC,No DMARC record found\r\nDKIM," +
                    dkim +
                    "\r\n"
                    "DKIM,No DKIM selectors found\r\nDNSSEC,False\r\n"},
        {"zone",
         "; Zone file for Example.Test\n; Generated by Quorvane Analysis Tool\n\n"
         "Example.Test IN domain example.test\nExample.Test IN A 192.0.2.1\n"
         "Example.Test IN CNAME " +
             hidden +
             "\nExample.Test IN PTR 192.0.2.1: []\n"
             "Example.Test IN SERVICE_CNAME " +
             hidden +
             "\n"
             "Example.Test IN DISCOVERED_CNAME " +
             hidden +
             "\n"
             "Example.Test IN DMARC " +
             dmarc +
             "\n"
             "Example.Test IN DMARC No DMARC record found\n"
             "Example.Test IN DKIM " +
             dkim +
             "\n"
             "Example.Test IN DKIM No DKIM selectors found\nExample.Test IN DNSSEC False\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Surrounding spaces go; the letter case stays where the format keeps it.
        const Result r = run({"scan", "--format", c.format, "  Example.Test "});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Trimming the spaces is not announced, unlike the reduction of a URL or a mail address to
        // a domain, which writes a note to this stream.
        EXPECT_EQ(r.err, "");
    }
}

// The order in which answers arrive must not show in the output. A strictly sequential run gives
// the reference, and concurrent runs have to match it byte for byte in each format.
TEST_F(Cli, EveryFormatIsTheSameOneLookupAtATime) {
    world.primary1.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    world.primary1.on("example.test", "MX",
                      {.answer = {"example.test. 1 IN MX 10 mx.other.test."}});
    world.primary1.on("mx.other.test", "CNAME",
                      {.answer = {"mx.other.test. 1 IN CNAME mail.provider.test."}});
    world.primary1.on("example.test", "TXT",
                      {.answer = {"example.test. 1 IN TXT \"v=spf1 -all\""}});
    world.primary1.on("1.2.0.192.in-addr.arpa", "PTR",
                      {.answer = {"1.2.0.192.in-addr.arpa. 1 IN PTR host.example.test."}});
    for (const std::string format : {"text", "json", "csv", "zone"}) {
        const Result walked = run({"scan", "--sequential", "--format", format, "Example.Test"});
        // Without this, a scan that failed the same way in both modes would pass as equal.
        ASSERT_EQ(walked.status, 0) << walked.err;
        // One cap so low that queries have to wait for each other, and one that lets many run
        // together.
        for (const std::string cap : {"2", "32"}) {
            EXPECT_EQ(run({"scan", "--max-in-flight", cap, "--format", format, "Example.Test"}).out,
                      walked.out)
                << format << " with " << cap;
        }
    }
}

// Each exit status the tool documents, with exactly what it writes.
TEST_F(Cli, ExitStatuses) {
    world.primary1.on("gone.test", "*", {.action = Action::NxDomain});
    // Stands in for the scan, to reach the path where it throws. The return type has to be written
    // out: the body only throws, so it would otherwise be deduced as void and not fit a function
    // that returns a ScanResult.
    const quorvane::cli::ScanFunction throwing =
        [](const std::string&, const quorvane::scan::ProgressCallback&,
           const quorvane::scan::ScanOptions&) -> quorvane::scan::ScanResult {
        throw std::runtime_error("out of sockets");
    };
    // The rows are filled by position, so the order of the members matters, above all that of the
    // two flags, which the compiler can't tell apart.
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool throwing_scan = false;
        bool unwritable = false; // a stream that fails every write, as on a full disk
        int status;
        std::string out;
        std::string err;
    };
    // Nothing is scripted for example.test or for test, so the report looks at
    // _dmarc.example.test, then at the parent's _dmarc.test, and names both.
    const std::string dmarc = "=== DMARC Report for example.test ===\nNo DMARC record found\n"
                              "\n=== ANALYSIS ===\nNo DMARC record at _dmarc.example.test; "
                              "receivers walk up the DNS tree: _dmarc.test\n"
                              "Verdict: no policy \u2014 no DMARC record at _dmarc.example.test "
                              "or _dmarc.test\n";
    // This goes to standard output: a scan that ends in the error record has still produced a
    // result, and its status is 1. The reports over the same scan below have nothing to show, so
    // they write to the error stream and exit 3.
    const std::string gone = "ERROR Records:\n  Domain does not exist (NXDOMAIN): gone.test\n";
    // Covers 0, 1, 3 and 4. Status 2 has the usage error tests, and 6 has FailOnGivesItsStatus.
    const std::vector<Case> cases = {
        {"report written", {"report", "dmarc", "example.test"}, false, false, 0, dmarc, ""},
        // No step completed, so no progress either.
        {"scan ended in the error record",
         {"scan", "--progress", "gone.test"},
         false,
         false,
         1,
         gone,
         ""},
        // Never "No IP addresses found" or "No SPF record found": the scan
        // they read failed, and so do they.
        {"reverse over a failed scan",
         {"report", "reverse", "gone.test"},
         false,
         false,
         3,
         "",
         "Scan failed: Domain does not exist (NXDOMAIN): gone.test\n"},
        {"spf-test over a failed scan",
         {"report", "spf-test", "gone.test"},
         false,
         false,
         3,
         "",
         "Scan failed: Domain does not exist (NXDOMAIN): gone.test\n"},
        {"scan threw",
         {"scan", "example.test"},
         true,
         false,
         3,
         "",
         "Scan failed: out of sockets\n"},
        {"report over a scan that threw",
         {"report", "spf-test", "example.test"},
         true,
         false,
         3,
         "",
         "Scan failed: out of sockets\n"},
        {"scan output lost",
         {"scan", "example.test"},
         false,
         true,
         4,
         "",
         "quorvane-cli: could not write the output\n"},
        {"version output lost",
         {"--version"},
         false,
         true,
         4,
         "",
         "quorvane-cli: could not write the output\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> args = c.args;
        // --version stands alone on its line, and the server options are only for the commands
        // that ask something.
        if (args[0] != "--version") {
            args = with_servers(args);
        }
        std::ostringstream out;
        std::ostringstream err;
        // With badbit set before the run, every write to the stream is dropped, so the text stays
        // empty and the program can learn of the loss only from the stream's state.
        if (c.unwritable) {
            out.setstate(std::ios::badbit);
        }
        // A default Environment holds the real scan; only the rows that ask for it have it
        // replaced.
        quorvane::cli::Environment environment;
        if (c.throwing_scan) {
            environment.scan = throwing;
        }
        const int status = quorvane::cli::run(args, out, err, environment);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// Every server of the world heard nothing.
std::size_t questions_heard(const DnsTestWorld& world) {
    // Gives the total over the seven servers named below, so 0 means that none of them was asked.
    // A server added to the world has to be added to this list as well, or its questions go
    // uncounted.
    std::size_t heard = 0;
    for (const auto* server : {&world.primary1, &world.primary2, &world.fallback, &world.root,
                               &world.auth1, &world.auth2, &world.system}) {
        heard += server->queries().size();
    }
    return heard;
}

// DOMAIN goes through the one check of a name: what it refuses is a usage
// error, its reason on one line with the text made printable, before any
// question, for the scan and for every report alike.
TEST_F(Cli, ARefusedDomainIsAUsageErrorBeforeAnyQuestion) {
    // One octet over the 63 that DNS allows in a label.
    const std::string label64(64, 'a');
    std::string name254;
    // Three labels of 63 with their dots make 192, and the 62 added below make 254, one over the
    // limit of 253. Each label is within its own limit, so only the length of the whole name can
    // be the reason for the refusal.
    for (int i = 0; i < 3; ++i) {
        name254 += std::string(63, 'a') + ".";
    }
    name254 += std::string(62, 'b');
    // err begins with the quoted domain, because the quoting is part of what is checked.
    struct Case {
        std::string domain;
        std::string err; // after "quorvane-cli: DOMAIN "
    };
    // The first name needs its length, 13, spelled out: a plain literal would end at the NUL after
    // "exa". The quoted form writes a control byte as a backslash and three decimal digits, so
    // 0x1b, which is 27, reads \027.
    const std::vector<Case> cases = {
        {std::string("exa\0mple.test", 13),
         "'exa\\000mple.test' is not a domain to scan: it holds a control character"},
        {"exa\x1b[2Jmple.test",
         "'exa\\027[2Jmple.test' is not a domain to scan: it holds a control character"},
        {"exa mple.test", "'exa mple.test' is not a domain to scan: it holds a space"},
        {label64 + ".test",
         "'" + label64 + ".test' is not a domain to scan: a label is longer than 63 octets"},
        {name254, "'" + name254 + "' is not a domain to scan: the name is longer than 253 octets"},
        {"192.0.2.1",
         "'192.0.2.1' is not a domain to scan: it is an IP address, not a domain name"},
        {"2001:db8::1",
         "'2001:db8::1' is not a domain to scan: it is an IP address, not a domain name"},
    };
    for (const auto& c : cases) {
        // The scan, a report with its own lookups and a report that reads a scan: the refusal has
        // to come before these paths part.
        for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
                 {"scan"}, {"report", "dmarc"}, {"report", "spf-test"}}) {
            // The trace is made printable as well, so a failing row doesn't send its escape bytes
            // to the terminal of whoever runs the test.
            SCOPED_TRACE(command.back() + " " + quorvane::util::printable(c.domain));
            std::vector<std::string> args = command;
            args.push_back(c.domain);
            // Run with the world's servers, so that a question sent by mistake would be counted at
            // the end.
            const Result r = run(args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "quorvane-cli: DOMAIN " + c.err + " (see --help)\n");
        }
    }
    // What else a usage error quotes from the command line is printable too.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sc\x1b[2Jan", "example.test"},
                                               {"report", "dm\x1b[2Jarc", "example.test"},
                                               {"scan", "--\x1b[2J", "example.test"}}) {
        const Result r = run(args, false);
        EXPECT_EQ(r.status, 2);
        // Checks both halves: the raw escape byte is gone, and its printable form is there in its
        // place, so the text was not merely dropped.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\027[2J"), std::string::npos) << r.err;
    }
    // Recorded questions add up over the test, so this one check covers every domain and command
    // of the first loop.
    EXPECT_EQ(questions_heard(world), 0u);
}

// A URL or a mail address stands for its host or its domain, and the program
// says which name it scanned; an international name is asked, and shown on
// every line, in its A-label form.
TEST_F(Cli, UrlsAndMailAddressesAreReducedAndInternationalNamesShownAsAsked) {
    // What the report says for plain example.test. The URL and the mail address must give exactly
    // this, with no trace of how the domain was written.
    const std::string dmarc = "=== DMARC Report for example.test ===\nNo DMARC record found\n"
                              "\n=== ANALYSIS ===\nNo DMARC record at _dmarc.example.test; "
                              "receivers walk up the DNS tree: _dmarc.test\n"
                              "Verdict: no policy \u2014 no DMARC record at _dmarc.example.test "
                              "or _dmarc.test\n";
    // The note about the reduction goes to the error stream, so standard output holds the report
    // and nothing else.
    const Result url = run({"report", "dmarc", "https://example.test/login"});
    EXPECT_EQ(url.status, 0);
    EXPECT_EQ(url.out, dmarc);
    EXPECT_EQ(url.err, "quorvane-cli: scanning example.test, the host of the URL "
                       "'https://example.test/login'\n");
    const Result mail = run({"report", "dmarc", "user@example.test"});
    EXPECT_EQ(mail.status, 0);
    EXPECT_EQ(mail.out, dmarc);
    EXPECT_EQ(mail.err, "quorvane-cli: scanning example.test, the domain of the mail address "
                        "'user@example.test'\n");

    // Added only now, because the two runs above expect that _dmarc.test has no record. For the
    // next name it is the parent's record that the walk up the tree finds.
    world.primary1.on("_dmarc.test", "TXT",
                      {.answer = {"_dmarc.test. 1 IN TXT \"v=DMARC1; p=reject\""}});
    const Result idn = run({"report", "dmarc", "bücher.test"});
    EXPECT_EQ(idn.status, 0) << idn.err;
    EXPECT_EQ(idn.err, "");
    // In UTF-8 the ü is the bytes 195 and 188, so "\195" is how it would begin if it had been
    // escaped byte by byte. The next line rules out the raw letter.
    EXPECT_EQ(idn.out.find("\\195"), std::string::npos) << idn.out;
    EXPECT_EQ(idn.out.find("bücher"), std::string::npos) << idn.out;
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the title.
    EXPECT_EQ(idn.out.rfind("=== DMARC Report for xn--bcher-kva.test ===\n", 0), 0u) << idn.out;
    EXPECT_NE(idn.out.find("_dmarc.xn--bcher-kva.test"), std::string::npos) << idn.out;
    // The server saw the A-label name, and saw it once, so the conversion took place before the
    // question and not only in the display.
    EXPECT_EQ(world.primary1.count("_dmarc.xn--bcher-kva.test", "TXT"), 1u);
}

// A trust anchor named and not usable is refused before anything is asked,
// not read as an indeterminate verdict.
TEST_F(Cli, AnUnusableTrustAnchorIsAUsageError) {
    // A file that can be read but holds only a comment, as opposed to the path below that doesn't
    // exist. It has to live until the loop is over, since its path is used there.
    const quorvane::testing::TempFile empty = quorvane::testing::TempFile::with("; nothing\n");
    struct Case {
        std::string path;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {"/nonexistent/anchor.key",
              "cannot read /nonexistent/anchor.key: No such file or directory"},
             {empty.path(), empty.path() + " holds no DS or DNSKEY record of the root"}}) {
        // Three kinds that accept the option. Each must refuse the anchor by itself, whatever else
        // it would have checked.
        for (const char* kind : {"dnssec-chain", "summary", "health"}) {
            SCOPED_TRACE(std::string(kind) + " " + c.path);
            const Result r = run({"report", kind, "--trust-anchor", c.path, "example.test"});
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            // The message ends without the pointer to --help that the other usage errors carry:
            // the command line is well formed, and it is the file that can't be used.
            EXPECT_EQ(r.err, "quorvane-cli: --trust-anchor: " + c.err + "\n");
        }
    }
    EXPECT_EQ(questions_heard(world), 0u);
}

TEST_F(Cli, ProgressIsALineAStepOrOneBarOnATerminal) {
    // One line for each of the 15 steps, counted from 1, with no bar and no carriage return, as
    // suits a log or a pipe.
    std::string lines;
    for (int step = 1; step <= 15; ++step) {
        lines += std::to_string(step) + "/15\n";
    }
    const Result plain = run({"scan", "--progress", "--sequential", "example.test"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, lines);

    // On a terminal: each step redraws the line; the last is full and ended.
    std::ostringstream out;
    std::ostringstream err;
    // The program is told through the Environment whether the error stream is a terminal, so a
    // string stream can play that part.
    quorvane::cli::Environment terminal;
    terminal.err_is_terminal = true;
    EXPECT_EQ(quorvane::cli::run(with_servers({"scan", "--progress", "example.test"}), out, err,
                                 terminal),
              0);
    const std::string bar = err.str();
    // Each redraw starts with a carriage return, so counting them counts the steps drawn.
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '\r'), 15);
    // The bar has 30 cells, so one step of 15 fills 2 of them. With the carriage return, the
    // padded counter and the brackets that makes 40 characters. The counter is padded to the same
    // width at every step, so a redraw covers the one before it completely.
    EXPECT_EQ(bar.substr(0, 40), "\r  1/15 [##----------------------------]");
    // The same 40 characters plus the newline, which is written after the last step and leaves the
    // cursor on a fresh line.
    EXPECT_EQ(bar.substr(bar.size() - 41), "\r 15/15 [##############################]\n");
}

TEST_F(Cli, ReportsWriteOneLinePerReportLine) {
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=none\""}});
    // The leading space is trimmed and the letter case is kept in the title and in the policy
    // record's name. The record was scripted in lower case and is found all the same, as DNS names
    // compare without regard to case.
    const Result dmarc = run({"report", "dmarc", " Example.Test"});
    EXPECT_EQ(dmarc.status, 0);
    EXPECT_EQ(dmarc.out, "=== DMARC Report for Example.Test ===\n  v=DMARC1; p=none\n"
                         "\n=== ANALYSIS ===\nPolicy record: _dmarc.Example.Test\n"
                         "Governing tag: p=none\nVerdict: none (monitoring only)\n");
}

// The user's own selectors come after the nine, in the order given; a name
// that is no selector is refused before anything is asked.
TEST_F(Cli, DkimChecksTheUsersSelectorsAfterTheBuiltInOnes) {
    // The one selector with a record. Its empty p= is how DKIM marks a revoked key, so the
    // analysis has a verdict for it, while 20230601, without a record, appears only in the list of
    // selectors checked.
    world.primary1.on("s2048._domainkey.example.test", "TXT",
                      {.answer = {"s2048._domainkey.example.test. 1 IN TXT \"v=DKIM1; p=\""}});
    const Result dkim =
        run({"report", "dkim", "--selector", "s2048", "--selector=20230601", "example.test"});
    EXPECT_EQ(dkim.status, 0) << dkim.err;
    EXPECT_EQ(dkim.out, "=== DKIM Scan Results for example.test ===\n\nSelector: s2048\n"
                        "  Type: TXT\n    v=DKIM1; p=\n\n=== ANALYSIS ===\n"
                        "Selectors checked: default, mail, google, selector1, selector2, s1, s2, "
                        "k1, k2, s2048, 20230601\ns2048: revoked \u2014 p= is empty\n");
    // Probed side by side with the nine; the report keeps them in order.
    for (const std::string selector : {"s2048", "20230601"}) {
        EXPECT_EQ(world.primary1.count(selector + "._domainkey.example.test", "TXT"), 1u)
            << selector;
    }

    // Taken after the good run, so the two refused runs below can be shown to have added nothing.
    const std::size_t before = world.primary1.queries().size();
    // A good selector comes first: a single bad one refuses the whole run, and the good one is not
    // asked for either.
    const Result bad =
        run({"report", "dkim", "--selector", "s2048", "--selector", "my_key", "example.test"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "quorvane-cli: --selector: Invalid selector 'my_key': a selector holds "
                       "letters, digits, hyphens and dots only (see --help)\n");
    // Here the selector itself is valid, and it is the report kind that doesn't take one.
    const Result elsewhere = run({"report", "dmarc", "--selector", "s2048", "example.test"});
    EXPECT_EQ(elsewhere.status, 2);
    EXPECT_EQ(elsewhere.err, "quorvane-cli: --selector is for report dkim only (see --help)\n");
    EXPECT_EQ(world.primary1.queries().size(), before);
}

// One report asks each question once: the DMARC report's own lines and its
// analysis read the same _dmarc record, and no two of the summary's checks
// ask the same question.
TEST_F(Cli, AReportAsksEachQuestionOnce) {
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=reject\""}});
    world.primary1.on("_mta-sts.example.test", "TXT",
                      {.answer = {"_mta-sts.example.test. 1 IN TXT \"v=STSv1; id=1\""}});
    for (const char* kind : {"dmarc", "summary"}) {
        SCOPED_TRACE(kind);
        // Without this the second kind would be counted on top of the first, and a question both
        // of them ask would show up twice.
        world.primary1.clear_queries();
        const Result report = run({"report", kind, "example.test"});
        EXPECT_EQ(report.status, 0) << report.err;
        // A question is a name and a type together, so asking the same name for TXT and for A
        // counts as two different questions.
        std::map<std::pair<std::string, std::string>, int> asked;
        for (const auto& query : world.primary1.queries()) {
            ++asked[{query.name, query.type}];
        }
        // Names are recorded with their final dot. The extra parentheses keep the macro from
        // splitting its arguments at the comma inside the braces. If the question was not asked,
        // the index adds a 0, which fails here; that is what keeps a report that asked nothing
        // from passing.
        EXPECT_EQ((asked[{"_dmarc.example.test.", "TXT"}]), 1);
        for (const auto& [question, times] : asked) {
            EXPECT_EQ(times, 1) << question.first << " " << question.second;
        }
    }
}

// A report as JSON: the domain as checked (letter case as typed, an
// international name in the A-label form asked), the kind, a graded report's findings
// as values, and the report's lines as strings escaped to ASCII as the JSON
// export escapes them.
TEST_F(Cli, ReportAsJson) {
    // The quotes pass through several layers: this literal leaves \"d\" in the record's
    // presentation form, which is "d" in the record itself, and the JSON output writes it as \"d\"
    // again.
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=none; "
                                  "rua=mailto:\\\"d\\\"@example.test\""}});
    const Result dmarc = run({"report", "dmarc", "--format", "json", " Example.Test"});
    EXPECT_EQ(dmarc.status, 0) << dmarc.err;
    // "checks" stands before "lines" and each finding takes one row. The heading of the analysis
    // is a single report line that begins with a newline, so in JSON it is one string with \n at
    // its start and not two strings.
    EXPECT_EQ(
        dmarc.out,
        "{\n    \"domain\": \"Example.Test\",\n    \"report\": \"dmarc\",\n"
        "    \"checks\": [\n"
        "        {\"id\":\"dmarc\",\"grade\":\"WARN\",\"message\":\"none (monitoring only)\","
        "\"tag\":\"DMARC_NOT_ENFORCED\",\"args\":{\"conclusion\":\"none (monitoring only)\"}}\n"
        "    ],\n"
        "    \"lines\": [\n"
        "        \"=== DMARC Report for Example.Test ===\",\n"
        "        \"  v=DMARC1; p=none; rua=mailto:\\\"d\\\"@example.test\",\n"
        "        \"\\n=== ANALYSIS ===\",\n"
        "        \"Policy record: _dmarc.Example.Test\",\n"
        "        \"Governing tag: p=none\",\n"
        "        \"Verdict: none (monitoring only)\"\n"
        "    ]\n}\n");
    const Result idn = run({"report", "dmarc", "--format=json", "b\u00fccher.test"});
    EXPECT_EQ(idn.status, 0) << idn.err;
    EXPECT_EQ(idn.out,
              "{\n    \"domain\": \"xn--bcher-kva.test\",\n    \"report\": \"dmarc\",\n"
              "    \"checks\": [\n"
              "        {\"id\":\"dmarc\",\"grade\":\"FAIL\",\"message\":\"no policy "
              "\\u2014 no DMARC record at _dmarc.xn--bcher-kva.test or _dmarc.test\","
              "\"tag\":\"DMARC_NO_POLICY\",\"args\":{\"conclusion\":\"no policy \\u2014 no "
              "DMARC record at _dmarc.xn--bcher-kva.test or _dmarc.test\"}}\n"
              "    ],\n"
              "    \"lines\": [\n"
              "        \"=== DMARC Report for xn--bcher-kva.test ===\",\n"
              "        \"No DMARC record found\",\n"
              "        \"\\n=== ANALYSIS ===\",\n"
              "        \"No DMARC record at _dmarc.xn--bcher-kva.test; receivers walk up "
              "the DNS tree: _dmarc.test\",\n"
              "        \"Verdict: no policy \\u2014 no DMARC record at "
              "_dmarc.xn--bcher-kva.test or _dmarc.test\"\n    ]\n}\n");
    // A report that reads a scan: the same lines as the text.
    const Result text = run({"report", "spf-test", "example.test"});
    const Result json = run({"report", "spf-test", "--format=json", "example.test"});
    EXPECT_EQ(text.out, "Status: FAIL\n- No SPF record found.\n");
    // This report grades nothing, so the "checks" member is left out altogether; it is not written
    // as an empty list.
    EXPECT_EQ(json.out, "{\n    \"domain\": \"example.test\",\n    \"report\": \"spf-test\",\n"
                        "    \"lines\": [\n        \"Status: FAIL\",\n"
                        "        \"- No SPF record found.\"\n    ]\n}\n");
}

// The summary's JSON carries one finding per check, graded as its line reads,
// with its tag and arguments; "id" keeps the summary's own name of the check
// and, where that is not the entry's id, "entry" names the entry.
TEST_F(Cli, SummaryAsJsonCarriesEachChecksFinding) {
    // SPF alone has a record, so the checks come out with different grades and not one grade
    // throughout.
    world.primary1.on("example.test", "TXT",
                      {.answer = {"example.test. 1 IN TXT \"v=spf1 -all\""}});
    const Result text = run({"report", "summary", "example.test"});
    const Result json = run({"report", "summary", "--format", "json", "example.test"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The expected JSON is derived from the text report line by line, so the test holds the two
    // forms together without repeating their wording.
    std::istringstream lines(text.out);
    std::string line;
    std::getline(lines, line); // the title
    // The ids are in the order of the text's lines. A check added to the summary or moved within
    // it needs the same change here.
    for (const char* id : {"spf", "dmarc", "dkim", "mta-sts", "tls-rpt", "bimi", "caa", "dnssec"}) {
        ASSERT_TRUE(std::getline(lines, line)) << id;
        // "SPF: PASS — fail — ..." gives {"id":"spf","grade":"PASS","message":"fail — ...",
        // "tag":..., "args":{...},"entry":"spf-deep"}.
        const std::size_t colon = line.find(": ");
        // The first dash ends the grade, and a later one belongs to the message. In "SPF: PASS —
        // fail" the colon is at 3 and the dash's leading space at 9, so the grade is 9 - 3 - 2 = 4
        // characters from 5 on. The dash takes 3 bytes in UTF-8 and its two spaces 2 more, hence
        // dash + 5 for the message.
        const std::size_t dash = line.find(" \u2014 ");
        const std::string object = std::string(R"({"id":")") + id + R"(","grade":")" +
                                   line.substr(colon + 2, dash - colon - 2) + R"(","message":)" +
                                   quorvane::exporting::json_string(line.substr(dash + 5)) +
                                   R"(,")"; // "server" or "tag" next
        const std::size_t at = json.out.find("        " + object);
        ASSERT_NE(at, std::string::npos) << object << json.out;
        // The search above matched only the start of the row; its end is needed for the check of
        // "entry".
        std::string row = json.out.substr(at, json.out.find('\n', at) - at);
        // Every row but the last ends with the comma that separates it from the next.
        if (row.ends_with(",")) {
            row.pop_back();
        }
        // The two checks whose name in the summary differs from the id of their catalogue entry.
        // For the others the empty string means that no "entry" member is expected.
        const std::string entry = std::string(id) == "spf"      ? "spf-deep"
                                  : std::string(id) == "dnssec" ? "dnssec-chain"
                                                                : "";
        // Compares two truths, so it works both ways: "entry" must be there for these two checks
        // and must not be made up for the others.
        EXPECT_EQ(row.ends_with(R"(},"entry":")" + entry + "\"}"), !entry.empty()) << row;
        // Without an "entry" the row ends with two braces, the first closing "args" and the second
        // the finding.
        EXPECT_TRUE(row.ends_with("}}") || !entry.empty()) << row;
    }
}

// Zone health as JSON: a clean zone gives one finding per check (one per
// loopback server for ns-special-use), in report order, each graded and
// worded as its text line reads.
TEST_F(Cli, HealthAsJsonListsEveryCheckInOrder) {
    const std::string zone = "z.test";
    // The same two address records serve as glue from the root and as the zone's own answers, so
    // parent and child can't disagree about them.
    const std::string ns1 = "ns1." + zone + ". 300 IN A 127.0.0.15";
    const std::string ns2 = "ns2." + zone + ". 300 IN A 127.0.0.16";
    const std::vector<std::string> ns_set = {zone + ". 300 IN NS ns1." + zone + ".",
                                             zone + ". 300 IN NS ns2." + zone + "."};
    world.delegate(zone);
    world.root.on(zone, "NS", {.answer = ns_set, .additional = {ns1, ns2}});
    // Both servers give the same addresses, the same SOA serial and the same NS set as the parent,
    // so no check has a difference to report between them.
    for (auto* server : {&world.auth1, &world.auth2}) {
        server->on("ns1." + zone, "A", {.answer = {ns1}});
        server->on("ns2." + zone, "A", {.answer = {ns2}});
        server->on(zone, "SOA",
                   {.answer = {zone + ". 300 IN SOA ns1." + zone + ". hostmaster." + zone +
                               ". 2026121601 7200 900 1209600 3600"}});
        server->on(zone, "NS", {.answer = ns_set});
    }
    const Result text = run({"report", "health", zone});
    const Result json = run({"report", "health", "--format", "json", zone});
    // The format must not change the exit status. It is compared with the text run's and not with
    // 0, so the test doesn't depend on the grades.
    ASSERT_EQ(json.status, text.status) << json.err;

    std::vector<std::string> ids;
    // "id" is the first member of a finding, so with the brace before it the search stops once per
    // finding.
    const std::string member = R"({"id":")";
    for (std::size_t at = json.out.find(member); at != std::string::npos;
         at = json.out.find(member, at + 1)) {
        const std::size_t start = at + member.size();
        ids.push_back(json.out.substr(start, json.out.find('"', start) - start));
    }
    // Every check of the engine's list, in its order.
    std::vector<std::string> checks;
    for (const auto& check : quorvane::dns::health::checks()) {
        checks.emplace_back(check.id);
    }
    // ns-special-use gives one line per server in a special-use block: here one
    // per loopback server.
    const std::vector<std::string> every_line = ids;
    // unique drops only neighbours that are equal. Findings of one check that were not next to
    // each other would stay in the list and fail the comparison, so the order is checked along
    // with the names.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids, checks) << json.out;
    // "tcp: PASS — ..." gives {"id":"tcp","grade":"PASS","message":"..."}.
    std::istringstream lines(text.out);
    std::string line;
    std::getline(lines, line); // the title
    // The text is cut up as in the summary's test, but here a line begins with the check's id
    // itself, so that can be compared directly.
    for (const auto& id : every_line) {
        ASSERT_TRUE(std::getline(lines, line)) << id;
        const std::size_t colon = line.find(": ");
        const std::size_t dash = line.find(" \u2014 ");
        EXPECT_EQ(line.substr(0, colon), id);
        const std::string object = R"({"id":")" + id + R"(","grade":")" +
                                   line.substr(colon + 2, dash - colon - 2) + R"(","message":)" +
                                   quorvane::exporting::json_string(line.substr(dash + 5)) +
                                   R"(,")"; // "server" or "tag" next
        EXPECT_NE(json.out.find("        " + object), std::string::npos) << object << json.out;
    }
}

// A health finding in JSON carries its tag and its arguments, a serial and a
// count as JSON numbers.
TEST_F(Cli, HealthAsJsonGivesAFindingsArgumentsAsNumbers) {
    const std::string zone = "z.test";
    const std::string ns1 = "ns1." + zone + ". 300 IN A 127.0.0.15";
    const std::string ns2 = "ns2." + zone + ". 300 IN A 127.0.0.16";
    const std::vector<std::string> ns_set = {zone + ". 300 IN NS ns1." + zone + ".",
                                             zone + ". 300 IN NS ns2." + zone + "."};
    world.delegate(zone);
    world.root.on(zone, "NS", {.answer = ns_set, .additional = {ns1, ns2}});
    for (auto* server : {&world.auth1, &world.auth2}) {
        // The one difference from the clean zone: the second server holds an older serial, as a
        // secondary does that has missed a transfer.
        const std::string serial = server == &world.auth1 ? "2026121601" : "2026121500";
        server->on("ns1." + zone, "A", {.answer = {ns1}});
        server->on("ns2." + zone, "A", {.answer = {ns2}});
        server->on(zone, "SOA",
                   {.answer = {zone + ". 300 IN SOA ns1." + zone + ". hostmaster." + zone + ". " +
                               serial + " 7200 900 1209600 3600"}});
        server->on(zone, "NS", {.answer = ns_set});
    }
    const Result json = run({"report", "health", "--format", "json", zone});
    // The newest serial seen is the reference, so the distance is 2026121601 - 2026121500 = 101.
    // The numbers stand without quotes, while the server's name and address stay strings.
    EXPECT_NE(json.out.find(R"("server":"ns2.z.test","address":"127.0.0.16",)"
                            R"("tag":"SERIAL_BEHIND","args":{"server":"ns2.z.test",)"
                            R"("address":"127.0.0.16","serial":2026121500,"behind":101,)"
                            R"("newest":2026121601}})"),
              std::string::npos)
        << json.out;
}

// A check added to the catalogue is one more report kind in the help, the
// completion and the manual page.
TEST(CommandLine, AnEntryAddedToTheCatalogueIsAReportKindEverywhere) {
    // with gives a new catalogue and leaves the built-in one as it was. The check's function
    // returns an empty result and is not the point here; only the entry's id and description are.
    const auto catalogue = quorvane::catalogue::Catalogue::builtin().with(
        {"dummy", "Dummy Check", "a check of the test's own", quorvane::catalogue::Group::Dns,
         quorvane::catalogue::Input::Domain, false,
         [](const quorvane::catalogue::Request&) { return quorvane::catalogue::CheckResult{}; }});
    // Help without an argument uses the built-in catalogue, which must not have gained the entry.
    EXPECT_EQ(quorvane::cli::help_text().find("dummy"), std::string::npos);
    EXPECT_NE(quorvane::cli::help_text(catalogue).find("\n  dummy" + std::string(9, ' ') +
                                                       "a check of the test's own\n"),
              std::string::npos)
        << quorvane::cli::help_text(catalogue);
    // The closing quote in the pattern shows that the new kind comes last in the list, after the
    // built-in ones.
    EXPECT_NE(quorvane::cli::completion_script("@COMPLETION_TABLE@\n", catalogue)
                  .find(" caa health summary dummy\""),
              std::string::npos);
    // The manual page makes a sentence of the description: the full stop is added there and is not
    // part of the entry.
    EXPECT_NE(quorvane::cli::manual_page("@REPORT_KINDS@\n", "1", catalogue)
                  .find(".TP\n.B dummy\na check of the test's own.\n"),
              std::string::npos)
        << quorvane::cli::manual_page("@REPORT_KINDS@\n", "1", catalogue);
}

TEST_F(Cli, SpfTestFollowsTheDesktopRules) {
    // No MX record is scripted for these names, so looking up the mx term finds nothing, which is
    // the one void lookup in the results below.
    world.primary1.on("one.test", "TXT", {.answer = {"one.test. 1 IN TXT \"v=spf1 mx -all\""}});
    world.primary1.on("two.test", "TXT",
                      {.answer = {"two.test. 1 IN TXT \"v=spf1 -all\"",
                                  "two.test. 1 IN TXT \"v=spf1 mx -all\""}});
    world.primary1.on("bad.test", "TXT", {.answer = {"bad.test. 1 IN TXT \"v=spf1 mx\""}});
    struct Case {
        std::string domain;
        std::string out;
    };
    // Two SPF records fail even though each would be acceptable alone, and the include walk is
    // then left out. A record without an "all" also fails, but the walk still runs and ends in
    // neutral, the result SPF gives when nothing matches.
    for (const Case& c : std::vector<Case>{
             {"one.test", "Status: PASS\n- SPF record is valid\n- Include walk (SPF Deep "
                          "Analysis): fail \u2014 no mechanism matches, so -all at one.test "
                          "applies (1 void lookup)\n"},
             {"two.test",
              "Status: FAIL\n- Multiple SPF records detected \u2014 this is invalid.\n"},
             {"bad.test", "Status: FAIL\n- SPF record does not end with an 'all' mechanism\n- "
                          "Include walk (SPF Deep Analysis): neutral \u2014 no mechanism matches "
                          "and the record at bad.test has no all (1 void lookup)\n"},
             {"none.test", "Status: FAIL\n- No SPF record found.\n"},
         }) {
        const Result r = run({"report", "spf-test", c.domain});
        // A FAIL in the report's text is a finding, not a failure of the program, so the status
        // stays 0.
        EXPECT_EQ(r.status, 0) << c.domain;
        EXPECT_EQ(r.out, c.out) << c.domain;
    }
}

TEST_F(Cli, LongSpfRecordSplitIntoStringsReadsAsOne) {
    // Over 255 characters, so published as two strings; the split falls
    // inside an address.
    std::string record = "v=spf1";
    // Twenty addresses and the two terms after them bring the record to 385 characters, well past
    // the 255 that one character-string can hold.
    for (int i = 1; i <= 20; ++i) {
        record += " ip4:198.51.100." + std::to_string(i);
    }
    record += " include:_spf.long.test -all";
    ASSERT_GT(record.size(), 255u);
    const std::size_t split = record.find("198.51.100.12") + 5;
    // Both parts have to fit a character-string, here 205 and 180 characters. If the record above
    // is changed, these lines stop the test before it scripts an answer that DNS could not carry.
    ASSERT_LE(split, 255u);
    ASSERT_LE(record.size() - split, 255u);
    world.primary1.on("long.test", "TXT",
                      {.answer = {"long.test. 1 IN TXT \"" + record.substr(0, split) + "\" \"" +
                                  record.substr(split) + "\""}});
    world.primary1.on("_spf.long.test", "TXT",
                      {.answer = {"_spf.long.test. 1 IN TXT \"v=spf1 ip6:2001:db8::/32 ~all\""}});

    const Result test = run({"report", "spf-test", "long.test"});
    EXPECT_EQ(test.status, 0);
    EXPECT_EQ(test.out, "Status: PASS\n- SPF record is valid\n- Include walk (SPF Deep Analysis): "
                        "fail \u2014 no mechanism matches, so -all at long.test applies\n");

    const Result deep = run({"report", "spf-deep", "long.test"});
    EXPECT_EQ(deep.status, 0);
    // The record is printed as one, and the first address is listed below it.
    EXPECT_NE(deep.out.find("\nSPF: " + record + "\n IP RANGE \u2192 ip4:198.51.100.1\n"),
              std::string::npos)
        << deep.out;
    // The address that was cut in two reads whole again.
    EXPECT_NE(deep.out.find("\n IP RANGE \u2192 ip4:198.51.100.12\n"), std::string::npos);
    // Only the include costs a lookup; the twenty ip4 terms are compared without asking anything,
    // so the total is 1.
    const std::string tail = "\n=== SUMMARY ===\nTotal DNS lookups: 1\nVerdict: fail \u2014 no "
                             "mechanism matches, so -all at long.test applies\n";
    // If the output were shorter than the tail, the plain subtraction would wrap around and substr
    // would throw. With min the whole output is compared instead, and the failure shows it.
    EXPECT_EQ(deep.out.substr(deep.out.size() - std::min(deep.out.size(), tail.size())), tail);
}

} // namespace

namespace {

std::string dkim_fixture_key(const std::string& name) {
    // A file that can't be opened gives no error here but an empty key, which then surfaces as a
    // failed expectation in the test that uses it.
    std::ifstream in(quorvane::testing::fixture_path("dkim/" + name + ".b64"));
    std::ostringstream text;
    text << in.rdbuf();
    // The newline at the end of the file must not get into the TXT record.
    return quorvane::util::trim(text.str());
}

} // namespace

// A profile that lowers one tag's level and raises one threshold changes the
// report's text, its JSON and the summary's line; without it nothing moves.
TEST_F(Cli, AProfileRegradesTheTextAndTheJson) {
    // Over 255 bytes: two character-strings.
    const std::string record = "v=DKIM1; k=rsa; p=" + dkim_fixture_key("rsa2048.spki");
    // The parts are the first 200 characters and the rest, each short enough for one
    // character-string.
    world.primary1.on("s1._domainkey.example.test", "TXT",
                      {.answer = {"s1._domainkey.example.test. 1 IN TXT \"" +
                                  record.substr(0, 200) + "\" \"" + record.substr(200) + "\""}});
    // Both settings are needed. The threshold of 4096 is what makes a 2048-bit key count as weak,
    // and the level then decides that a weak key is reported as INFO.
    const quorvane::testing::TempFile profile = quorvane::testing::TempFile::with(
        R"({"levels": {"DKIM_KEY_WEAK": "INFO"}, "thresholds": {"dkim.rsa.good_bits": 4096}})");

    // The same report without the profile, to show that the grade and the tag below are the
    // profile's doing.
    const Result before = run({"report", "dkim", "--format", "json", "example.test"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find(R"({"id":"dkim","grade":"PASS","message":"s1: rsa 2048 bits",)"
                              R"("tag":"DKIM_KEYS_STRONG","args":{"keys":"s1: rsa 2048 bits"}})"),
              std::string::npos)
        << before.out;
    const Result json =
        run({"report", "dkim", "--format", "json", "--profile", profile.path(), "example.test"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The message and its arguments are the same as before; the tag and the grade are what
    // changed.
    EXPECT_NE(json.out.find(R"({"id":"dkim","grade":"INFO","message":"s1: rsa 2048 bits",)"
                            R"("tag":"DKIM_KEY_WEAK","args":{"keys":"s1: rsa 2048 bits"}})"),
              std::string::npos)
        << json.out;
    const Result text = run({"report", "dkim", "--profile=" + profile.path(), "example.test"});
    // The key's verdict word is the level of its tag.
    EXPECT_NE(text.out.find("s1: INFO \u2014 rsa, 2048 bits: 4096 bits or more recommended"),
              std::string::npos)
        << text.out;
    // Run after the ones with a profile, in the same process: a profile holds for its own run and
    // leaves nothing behind for the next.
    EXPECT_EQ(run({"report", "dkim", "example.test"}).out.find("4096"), std::string::npos);

    // The summary takes its grade from the same profile, so its DKIM line agrees with the report's
    // own verdict.
    const Result summary = run({"report", "summary", "--profile", profile.path(), "example.test"});
    EXPECT_NE(summary.out.find("\nDKIM: INFO \u2014 s1: rsa 2048 bits\n"), std::string::npos)
        << summary.out;
    EXPECT_NE(run({"report", "summary", "example.test"})
                  .out.find("\nDKIM: PASS \u2014 s1: rsa 2048 bits\n"),
              std::string::npos);
}

// A profile that can't be used exits 2, naming the key and the reason, before
// a question is sent.
TEST_F(Cli, ABadProfileExitsTwoNamingTheKeyAndTheReason) {
    // says is the start of the message that follows the file's path.
    struct Case {
        std::string content;
        std::string says;
    };
    // One row for each way to go wrong: not JSON, an unknown tag, a bad level word, a value of the
    // wrong type, an unknown threshold and an unknown key at the top. The key is given with its
    // full path, so a reader can find it in the file.
    const std::vector<Case> cases = {
        {"{\"levels\": ", "not JSON: parse error"},
        {R"({"levels": {"NO_SUCH_TAG": "WARN"}})", "levels.NO_SUCH_TAG: unknown tag"},
        {R"({"levels": {"DMARC_NOT_ENFORCED": "SEVERE"}})",
         "levels.DMARC_NOT_ENFORCED: bad level word \"SEVERE\""},
        {R"({"thresholds": {"dkim.rsa.min_bits": "many"}})",
         "thresholds.dkim.rsa.min_bits: wrong type: expected a whole number"},
        {R"({"thresholds": {"dkim.rsa.max_bits": 4096}})",
         "thresholds.dkim.rsa.max_bits: unknown threshold"},
        {R"({"colour": "blue"})", "colour: unknown key"},
    };
    for (const auto& c : cases) {
        const quorvane::testing::TempFile file = quorvane::testing::TempFile::with(c.content);
        const Result r = run({"report", "dmarc", "--profile", file.path(), "example.test"});
        EXPECT_EQ(r.status, 2) << c.content;
        EXPECT_EQ(r.out, "") << c.content;
        // Only the beginning is compared, because the parse error goes on with the JSON library's
        // own words. The next check makes sure that even this stays on one line.
        EXPECT_EQ(r.err.rfind("quorvane-cli: --profile " + file.path() + ": " + c.says, 0), 0U)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const Result missing = run({"report", "dmarc", "--profile", "/nonexistent/p.json", "x.test"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot read /nonexistent/p.json"), std::string::npos)
        << missing.err;
    // Covers the bad files and the missing one together, since nothing cleared the recorded
    // questions in between.
    EXPECT_TRUE(world.primary1.queries().empty());
    // A scan alone grades nothing.
    EXPECT_EQ(run({"scan", "--profile", "/nonexistent/p.json", "x.test"}).status, 2);
}

// --fail-on: status 6 once a finding reaches the level; below it, or without
// the option, the statuses stay.
TEST_F(Cli, FailOnGivesItsStatus) {
    // Gives example.test a finding of level WARN. other.test has no record and so gets FAIL, which
    // leaves a level on either side of the thresholds below.
    world.primary1.on("_dmarc.example.test", "TXT",
                      {.answer = {"_dmarc.example.test. 1 IN TXT \"v=DMARC1; p=none\""}});
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The levels rank WARN, FAIL, ERROR, and the status becomes 6 when a finding is at the given
    // level or above it. Asking for a level where nothing is graded splits in two: spf-test
    // accepts the option and stays at 0, while scan refuses it with 2.
    const std::vector<Case> cases = {
        {{"report", "dmarc", "example.test"}, 0},                         // WARN
        {{"report", "dmarc", "--fail-on", "WARN", "example.test"}, 6},    // WARN reaches WARN
        {{"report", "dmarc", "--fail-on", "FAIL", "example.test"}, 0},    // WARN is below FAIL
        {{"report", "dmarc", "--fail-on", "ERROR", "example.test"}, 0},   //
        {{"report", "dmarc", "--fail-on", "FAIL", "other.test"}, 6},      // no policy: FAIL
        {{"report", "dmarc", "--fail-on", "ERROR", "other.test"}, 0},     //
        {{"report", "spf-test", "--fail-on", "WARN", "example.test"}, 0}, // grades nothing
        {{"report", "summary", "--fail-on", "WARN", "example.test"}, 6},  // SPF fails
        {{"report", "dmarc", "--fail-on", "warn", "example.test"}, 2}, // the words are upper case
        {{"scan", "--fail-on", "WARN", "example.test"}, 2},            // a scan grades nothing
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) {
            joined += a + " ";
        }
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined << r.err;
        // The option may change the status only, so the same line is run once more without it and
        // the outputs are compared.
        if (c.status == 6) {
            // Everything is written as without the option.
            std::vector<std::string> plain;
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                if (c.args[i] == "--fail-on") {
                    // Steps over the level as well; the loop's own increment then moves on to the
                    // next word. This relies on the level being a word of its own, as it is in
                    // every row.
                    ++i;
                } else {
                    plain.push_back(c.args[i]);
                }
            }
            EXPECT_EQ(r.out, run(plain).out) << joined;
        }
    }
}

// checks: every registered tag, in text and JSON, under every entry; profile:
// the default's bytes, or with --profile the profile in use.
TEST_F(Cli, ChecksListEveryTagAndProfilePrintsTheDefault) {
    // Neither command looks anything up, so the runs in this test go without the world's servers.
    const Result text = run({"checks"}, false);
    const Result json = run({"checks", "--format", "json"}, false);
    ASSERT_EQ(text.status, 0) << text.err;
    ASSERT_EQ(json.status, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    std::set<std::string> in_json;
    for (const auto& entry : parsed["entries"]) {
        for (const auto& tag : entry["tags"]) {
            // insert reports false for a tag seen before, so this also shows that no tag is listed
            // under two entries.
            EXPECT_TRUE(in_json.insert(tag["tag"].get<std::string>()).second) << tag;
            // Each tag repeats the id of the entry it stands under, so a row can be read without
            // its surroundings.
            EXPECT_EQ(tag["id"], entry["id"]);
        }
    }
    // With no tags the loops below would pass without checking anything.
    ASSERT_FALSE(quorvane::findings::tags().empty());
    for (const auto& spec : quorvane::findings::tags()) {
        const std::string level(
            quorvane::findings::level_word(quorvane::findings::Profile::builtin().level(spec.tag)));
        // The newline and the two spaces tie the match to the start of a row, so a tag that is the
        // tail of a longer one isn't taken for it.
        EXPECT_NE(text.out.find("\n  " + spec.tag + "  " + level), std::string::npos) << spec.tag;
        EXPECT_TRUE(in_json.contains(spec.tag)) << spec.tag;
    }
    // Every registered tag was found in the JSON above, so with equal counts the JSON has no tag
    // that isn't registered.
    EXPECT_EQ(in_json.size(), quorvane::findings::tags().size());
    // Every level of the default profile is a tag some check declares.
    for (const auto& [tag, level] : quorvane::findings::Profile::builtin().levels()) {
        EXPECT_TRUE(in_json.contains(tag)) << tag << " has a level but no check declares it";
    }
    for (const auto& entry : quorvane::catalogue::Catalogue::builtin().entries()) {
        EXPECT_NE(text.out.find(std::string(entry.id) + " \u2014 " + std::string(entry.title)),
                  std::string::npos)
            << entry.id;
    }
    EXPECT_NE(text.out.find("  DMARC_NOT_ENFORCED  WARN  RFC 9989 \u00a74.7\n"), std::string::npos);

    const quorvane::testing::TempFile profile =
        quorvane::testing::TempFile::with(R"({"levels": {"DMARC_NOT_ENFORCED": "FAIL"}})");
    // The list shows the level in use, not the default one.
    EXPECT_NE(run({"checks", "--profile", profile.path()}, false)
                  .out.find("  DMARC_NOT_ENFORCED  FAIL  RFC 9989 \u00a74.7\n"),
              std::string::npos);

    const Result defaults = run({"profile"}, false);
    EXPECT_EQ(defaults.status, 0);
    // Compared as bytes and not as parsed JSON, so the order and the layout count too.
    EXPECT_EQ(defaults.out, quorvane::findings::Profile::default_json());
    const auto in_use =
        nlohmann::json::parse(run({"profile", "--profile", profile.path()}, false).out);
    // The file names one level only. The profile in use carries that change and keeps the default
    // for everything else, as the next line shows for another tag.
    EXPECT_EQ(in_use["levels"]["DMARC_NOT_ENFORCED"], "FAIL");
    EXPECT_EQ(in_use["levels"]["DMARC_ENFORCED"], "PASS");
    // profile has one form of output and takes no --format, and checks takes no word after it.
    EXPECT_EQ(run({"profile", "--format", "json"}, false).status, 2);
    EXPECT_EQ(run({"checks", "extra"}, false).status, 2);
}

// The SPF limits are the profile's: a lower lookup limit turns the same record
// into a permerror, in the walk's warning and in the verdict.
TEST_F(Cli, TheSpfLookupLimitIsTheProfiles) {
    // Two terms that need a lookup, a and mx: far below the usual limit of 10, but one more than
    // the profile allows.
    world.primary1.on("example.test", "TXT",
                      {.answer = {"example.test. 1 IN TXT \"v=spf1 a mx -all\""}});
    const quorvane::testing::TempFile profile =
        quorvane::testing::TempFile::with(R"({"thresholds": {"spf.lookups.max": 1}})");
    const Result plain = run({"report", "spf-deep", "example.test"});
    // The word appears in the report only when a limit has been passed, so its absence shows that
    // the default was not reached.
    EXPECT_EQ(plain.out.find("limit"), std::string::npos) << plain.out;
    const Result strict = run({"report", "spf-deep", "--profile", profile.path(), "example.test"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    // The hyphen in this warning is U+2011, the non-breaking one; a plain "-" in the pattern would
    // not match.
    EXPECT_NE(strict.out.find("WARNING: SPF exceeds the 1\u2011lookup limit!\n"), std::string::npos)
        << strict.out;
    // a is the first lookup and stays within the limit of 1; mx is the second and is named as the
    // one that passes it. The permerror is the report's verdict, so the status checked above is
    // still 0.
    EXPECT_NE(strict.out.find("Verdict: permerror \u2014 2 DNS-querying terms (limit 1); the 2nd "
                              "is mx at example.test"),
              std::string::npos)
        << strict.out;
}

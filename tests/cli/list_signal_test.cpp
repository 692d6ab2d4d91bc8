// scan --from stopped by a signal: the real program, real scans against a
// loopback server that answers slowly, a SIGINT or SIGTERM in the middle.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "portfolio/result_line.h"
#include "support/fixtures.h"
#include "support/scripted_server.h"

extern char** environ;

using quorvane::testing::ScriptedDnsServer;
using quorvane::testing::TempFile;

namespace {

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether text is one complete JSON object: brackets balanced outside
// strings, strings closed, nothing after the last brace. A line cut anywhere
// fails this.
bool whole_json_object(const std::string& text) {
    if (text.empty() || text.front() != '{') {
        return false;
    }
    std::vector<char> open;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != c) {
                return false;
            }
            open.pop_back();
            if (open.empty() && i + 1 != text.size()) {
                return false;
            }
        }
    }
    return open.empty() && !in_string;
}

// Starts the program with args, its standard error to err_path; returns its id.
pid_t start(const std::vector<std::string>& args, const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<char*> argv;
    std::string program = QUORVANE_CLI;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int exit_status(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ListRunSignal, SignalStopsARealRunWithWholeLinesAndResumeCompletesIt) {
    // Every query goes to this server, answered empty after 25 ms: each
    // domain's scan takes several round trips.
    ScriptedDnsServer server{"127.0.0.31"};
    server.set_reply_delay(std::chrono::milliseconds(25));
    const TempFile resolv_conf = TempFile::with("nameserver 127.0.0.31\n");
    std::string names;
    constexpr int DOMAINS = 40;
    for (int i = 0; i < DOMAINS; ++i) {
        names += "s" + std::to_string(i) + ".test\n";
    }
    const TempFile list = TempFile::with(names);

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const TempFile output = TempFile::with("");
        const TempFile err = TempFile::with("");
        std::vector<std::string> args = {"scan",
                                         "--from",
                                         list.path(),
                                         "--output",
                                         output.path(),
                                         "--domains-in-flight",
                                         "2",
                                         "--qps",
                                         "0",
                                         "--primary",
                                         server.endpoint(),
                                         "--fallback",
                                         server.endpoint(),
                                         "--root",
                                         server.endpoint(),
                                         "--resolv-conf",
                                         resolv_conf.path(),
                                         "--system-port",
                                         std::to_string(server.port())};
        const pid_t pid = start(args, err.path());
        ASSERT_GT(pid, 0);
        // Stopped once the first lines are out, with the next domains' lookups
        // in flight.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (lines_of(output.path()).size() < 2 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(kill(pid, signal), 0);
        EXPECT_EQ(exit_status(pid), 5) << read_all(err.path());
        EXPECT_NE(read_all(err.path()).find("interrupted"), std::string::npos)
            << read_all(err.path());

        const std::string first_text = read_all(output.path());
        const auto first = lines_of(output.path());
        EXPECT_GE(first.size(), 2u);
        EXPECT_LT(first.size(), static_cast<std::size_t>(DOMAINS));
        EXPECT_TRUE(first_text.empty() || first_text.back() == '\n');
        for (const auto& line : first) {
            EXPECT_TRUE(whole_json_object(line)) << line;
            // Every domain answers: a domain whose lookups the stop cut short
            // has no line at all, not one with their failure.
            EXPECT_NE(line.find(R"("status":"ok")"), std::string::npos) << line;
        }

        args.push_back("--resume");
        const pid_t again = start(args, err.path());
        ASSERT_GT(again, 0);
        EXPECT_EQ(exit_status(again), 0) << read_all(err.path());
        const std::string all_text = read_all(output.path());
        EXPECT_EQ(all_text.substr(0, first_text.size()), first_text); // only appended
        std::multiset<std::string> domains;
        for (const auto& line : lines_of(output.path())) {
            EXPECT_TRUE(whole_json_object(line)) << line;
            const auto literal = quorvane::portfolio::line_domain_literal(line);
            domains.insert(literal ? std::string(*literal) : "?");
        }
        EXPECT_EQ(domains.size(), static_cast<std::size_t>(DOMAINS));
        EXPECT_EQ(std::set<std::string>(domains.begin(), domains.end()).size(),
                  static_cast<std::size_t>(DOMAINS)); // none twice
    }
}

} // namespace

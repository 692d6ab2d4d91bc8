// scan --from stopped by a signal: the real program, real scans against a
// loopback server that answers slowly, a SIGINT or SIGTERM in the middle.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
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

// Standard output through a pipe: each domain's line arrives once its domain
// ends, not when the run does. The run cannot end before the test lets it:
// the list comes from standard input, held open after the first name.
TEST(ListRunStream, EachLineReachesAPipeAsItsDomainEnds) {
    ScriptedDnsServer server{"127.0.0.32"};
    const TempFile resolv_conf = TempFile::with("nameserver 127.0.0.32\n");
    const TempFile err = TempFile::with("");
    int to_list[2];
    int from_output[2];
    ASSERT_EQ(pipe2(to_list, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_list[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_output[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<std::string> args = {QUORVANE_CLI,    "scan",
                                     "--from",        "-",
                                     "--qps",         "0",
                                     "--primary",     server.endpoint(),
                                     "--fallback",    server.endpoint(),
                                     "--root",        server.endpoint(),
                                     "--resolv-conf", resolv_conf.path(),
                                     "--system-port", std::to_string(server.port())};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(to_list[0]);
    close(from_output[1]);

    // Reads what the pipe holds until a line is complete, or it ends.
    std::string received;
    const auto read_line = [&] {
        while (received.find('\n') == std::string::npos) {
            pollfd ready{from_output[0], POLLIN, 0};
            if (poll(&ready, 1, 60'000) != 1) {
                return false; // nothing for a minute: the line is held back
            }
            char buffer[4096];
            const ssize_t n = read(from_output[0], buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    };

    const std::string first = "first.test\n";
    ASSERT_EQ(write(to_list[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const bool first_line = read_line();
    EXPECT_TRUE(first_line) << "no line while the list is still open: " << received;
    EXPECT_TRUE(received.starts_with(R"({"domain":"first.test",)")) << received;
    EXPECT_TRUE(received.ends_with("\n")) << received; // the whole line, nothing more

    const std::string second = "second.test\n";
    ASSERT_EQ(write(to_list[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
    close(to_list[1]);
    const std::size_t before = received.size();
    for (char buffer[4096];;) { // to the end of the run
        const ssize_t n = read(from_output[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
    close(from_output[0]);
    EXPECT_EQ(exit_status(pid), 0) << read_all(err.path());
    EXPECT_TRUE(received.substr(before).starts_with(R"({"domain":"second.test",)")) << received;
}

} // namespace

// Ending the program while a scan and a tool wait on a silent server: the
// process ends at once (nothing joins the workers), with status 0 and
// without printing anything.

#include <chrono>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(ExitTest, ExitDuringAScanEndsAtOnceQuietlyAndCleanly) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    char runtime_dir[] = "/tmp/quorvane-exit-XXXXXX"; // private (0700), as Qt wants it
    ASSERT_NE(::mkdtemp(runtime_dir), nullptr);
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                    std::string("XDG_RUNTIME_DIR=") + runtime_dir};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        if (var.rfind("QT_", 0) != 0 && var.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
            env.push_back(var);
        }
    }
    std::vector<char*> envp;
    for (auto& var : env) {
        envp.push_back(var.data());
    }
    envp.push_back(nullptr);
    std::string program = QUORVANE_EXIT_PROBE;
    char* argv[] = {program.data(), nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed = read_all(out[0]);
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::rmdir(runtime_dir);
    // The offscreen platform says this of every fixed-size window; a real
    // display takes the hints. It is the test platform's line, not the program's.
    const std::string platform_notice = "This plugin does not support propagateSizeHints()\n";
    for (auto at = printed.find(platform_notice); at != std::string::npos;
         at = printed.find(platform_notice)) {
        printed.erase(at, platform_notice.size());
    }

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_EQ(printed, "");
    // "Exit" comes after 0.3 s; waiting for the workers would take the
    // lookups' full time limits (several seconds each).
    EXPECT_LT(seconds, 1.3 + 1.0) << "the program waited for its workers";
}

} // namespace

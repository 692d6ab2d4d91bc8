#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <stop_token>
#include <thread>

#include "cli/cli.h"

namespace {

// SIGINT and SIGTERM end the program as usual, unless a run that stops
// gracefully has taken them: then the first one asks it to stop, and a second
// one ends the program at once. The signals are blocked in every thread and
// taken by one thread of their own, which may do what a handler may not.
class Interrupts {
public:
    Interrupts() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        // Before any other thread exists, so that all of them inherit it.
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        std::thread([this] { wait(); }).detach();
    }

    std::stop_token take() {
        taken_ = true;
        return stop_.get_token();
    }

private:
    void wait() {
        int signal = 0;
        while (sigwait(&signals_, &signal) == 0) {
            if (taken_ && !stop_.stop_requested()) {
                stop_.request_stop();
                continue;
            }
            // The default action: the program ends, by the signal.
            std::signal(signal, SIG_DFL);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            raise(signal);
        }
    }

    sigset_t signals_{};
    std::atomic<bool> taken_{false};
    std::stop_source stop_;
};

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Lives as long as the program: its thread is never joined.
    static Interrupts interrupts;
    const std::vector<std::string> args(argv + 1, argv + argc);
    quorvane::cli::Environment environment;
    environment.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    environment.take_interrupts = [] { return interrupts.take(); };
    const int status = quorvane::cli::run(args, std::cout, std::cerr, environment);
    std::cout.flush();
    return status;
}

#include "support/https_test_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace quorvane::testing {

HttpsTestServer::HttpsTestServer(const std::string& hosts_json)
    : config_(TempFile::with(hosts_json)) {
    char pattern[] = "/tmp/quorvane-https-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a directory for the HTTPS test server");
    }
    directory_ = pattern;
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) {
        throw std::runtime_error("cannot make pipes for the HTTPS test server");
    }
    const std::string script = QUORVANE_HTTPS_TEST_SERVER;
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot start the HTTPS test server");
    }
    if (pid_ == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("python3", "python3", script.c_str(), config_.path().c_str(), directory_.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_server_ = in[1];
    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out[0]);
    std::istringstream words(line);
    unsigned port = 0;
    words >> port >> ca_file_;
    if (port == 0 || port > 65535 || ca_file_.empty()) {
        stop();
        throw std::runtime_error("the HTTPS test server did not start: '" + line + "'");
    }
    port_ = static_cast<uint16_t>(port);
}

HttpsTestServer::~HttpsTestServer() {
    stop();
}

void HttpsTestServer::stop() {
    if (to_server_ >= 0) {
        ::close(to_server_);
        to_server_ = -1;
    }
    if (pid_ > 0) {
        // Closing its standard input ends it; one that hangs is ended after 2 s.
        int status = 0;
        int waited = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (++waited > 100) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(20000);
        }
        pid_ = -1;
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

} // namespace quorvane::testing

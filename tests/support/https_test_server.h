#pragma once
// A loopback HTTPS server for tests (python3 and the openssl command), with a
// certificate authority made afresh for it. It answers by the request's host
// name, from a JSON table the test gives (see https_test_server.py), on
// 127.0.0.1 and a free port.
//
// Not thread-safe to construct or destroy; the server answers on its own
// threads meanwhile.

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "support/fixtures.h"

namespace quorvane::testing {

class HttpsTestServer {
public:
    // Starts the server and waits until it listens. Throws std::runtime_error
    // when it can't be started.
    explicit HttpsTestServer(const std::string& hosts_json);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    uint16_t port() const { return port_; }
    // The PEM file of the server's certificate authority.
    const std::string& ca_file() const { return ca_file_; }

private:
    void stop();

    TempFile config_;
    std::string directory_;
    pid_t pid_ = -1;
    int to_server_ = -1; // closing it ends the server
    uint16_t port_ = 0;
    std::string ca_file_;
};

} // namespace quorvane::testing

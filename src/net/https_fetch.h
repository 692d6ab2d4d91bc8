#pragma once
// One HTTPS GET of a small text document from a host whose address the
// caller has already looked up. The library behind it (libcurl) is never
// seen here.
//
// What is fetched is outside input: the connection goes only to the given
// address and port (the system's resolver is never asked, proxies from the
// environment are never used), the certificate is checked against the CA
// store and the host name, redirects are reported rather than followed, the
// body is kept in memory only and never beyond max_bytes, and the whole
// exchange ends by the time limit or a stop request.
//
// Thread safety: any number of fetches may run at once on different threads;
// each owns its own connection. Failures are values: nothing throws but
// std::bad_alloc.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvane::net {

struct HttpsRequest {
    // The URL's host: sent as SNI and Host, and the name the certificate must
    // carry.
    std::string host;
    // Where to connect: IPv4 or IPv6 address texts, tried in order.
    std::vector<std::string> addresses;
    uint16_t port = 443;
    std::string path = "/";
    // PEM file of the authorities to trust instead of the system's store;
    // empty: the system's store.
    std::string ca_file;
    // Seconds for the whole exchange, connection included.
    double timeout = 10.0;
    std::size_t max_bytes = 64 * 1024;
    // The one media type accepted (parameters such as charset may follow it).
    std::string media_type = "text/plain";
    std::stop_token stop;
};

struct HttpsResponse {
    enum class Status {
        Ok,         // 200, the accepted media type, within max_bytes
        Connect,    // no connection to any address
        Tls,        // the TLS handshake or the certificate check failed
        Timeout,    // the time limit ran out
        HttpStatus, // an answer other than 200 (a redirect among them)
        TooLarge,   // the body (or its announced length) exceeds max_bytes
        WrongType,  // another media type, or none
        Stopped,    // the caller's stop request
        Failed,     // anything else (a malformed answer, no memory)
    };
    Status status = Status::Failed;
    long http_status = 0;     // when the server answered
    std::string content_type; // as the server sent it
    std::string location;     // a redirect's target, reported only
    std::string body;         // Ok: the document
    std::string message;      // not Ok: what happened, for the user
    std::string url;          // https://host[:port]path
};

HttpsResponse https_get(const HttpsRequest& request);

} // namespace quorvane::net

#include "net/https_fetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace quorvane::net {

namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using SlistPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl's global set-up is not safe to race with itself; it runs once,
// before the first handle.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
    });
}

// The address as CURLOPT_RESOLVE wants it (IPv6 in brackets); empty when the
// text is no address.
std::string resolve_address(const std::string& address) {
    unsigned char buffer[16];
    if (inet_pton(AF_INET, address.c_str(), buffer) == 1) {
        return address;
    }
    if (inet_pton(AF_INET6, address.c_str(), buffer) == 1) {
        return "[" + address + "]";
    }
    return {};
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "text/plain; charset=utf-8" is text/plain.
bool has_media_type(const std::string& content_type, const std::string& wanted) {
    std::string type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.pop_back();
    }
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) {
        type.erase(0, 1);
    }
    return lower(type) == lower(wanted);
}

// Working state of one transfer, seen by libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    const HttpsRequest* request = nullptr;
    std::string body;
    // Why the write callback refused the body; Ok while it took it.
    HttpsResponse::Status refused = HttpsResponse::Status::Ok;
};

long response_code(CURL* curl) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

std::string content_type(CURL* curl) {
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    return type != nullptr ? type : "";
}

// The body arrives here in pieces. Nothing but a 200 answer of the accepted
// media type is kept, and never more than max_bytes of it: returning less
// than was given ends the transfer at once.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (response_code(t->curl) != 200) {
        t->refused = HttpsResponse::Status::HttpStatus;
        return 0;
    }
    if (!has_media_type(content_type(t->curl), t->request->media_type)) {
        t->refused = HttpsResponse::Status::WrongType;
        return 0;
    }
    if (t->body.size() + bytes > t->request->max_bytes) {
        t->refused = HttpsResponse::Status::TooLarge;
        return 0;
    }
    t->body.append(data, bytes);
    return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->request->stop.stop_requested() ? 1 : 0;
}

HttpsResponse failure(HttpsResponse response, HttpsResponse::Status status, std::string message) {
    response.status = status;
    response.message = std::move(message);
    response.body.clear();
    return response;
}

} // namespace

HttpsResponse https_get(const HttpsRequest& request) {
    HttpsResponse response;
    response.url = "https://" + request.host +
                   (request.port == 443 ? "" : ":" + std::to_string(request.port)) + request.path;
    if (!is_host_name(request.host) || request.path.empty() || request.path.front() != '/') {
        return failure(std::move(response), HttpsResponse::Status::Failed,
                       "not a host name and path a fetch can use: " + request.host);
    }
    std::string pinned;
    for (const auto& address : request.addresses) {
        const std::string shown = resolve_address(address);
        if (!shown.empty()) {
            pinned += (pinned.empty() ? "" : ",") + shown;
        }
    }
    if (pinned.empty()) {
        return failure(std::move(response), HttpsResponse::Status::Connect,
                       "no address to connect to for " + request.host);
    }
    if (request.stop.stop_requested()) {
        return failure(std::move(response), HttpsResponse::Status::Stopped, "stopped");
    }

    global_init();
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return failure(std::move(response), HttpsResponse::Status::Failed,
                       "could not start an HTTPS transfer");
    }
    // The host's address is the one our own lookup found: libcurl's cache is
    // filled with it, so the system's resolver is never asked.
    SlistPtr resolve(
        curl_slist_append(
            nullptr, (request.host + ":" + std::to_string(request.port) + ":" + pinned).c_str()),
        &curl_slist_free_all);
    if (!resolve) {
        return failure(std::move(response), HttpsResponse::Status::Failed, "out of memory");
    }

    Transfer transfer;
    transfer.curl = curl.get();
    transfer.request = &request;
    char error_text[CURL_ERROR_SIZE] = {};
    const auto timeout_ms = static_cast<long>(std::max(1.0, request.timeout * 1000.0));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, response.url.c_str());
    curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!request.ca_file.empty()) {
        // Only the given authorities: the system's store is left out.
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quorvane");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(c);
    response.http_status = response_code(c);
    response.content_type = content_type(c);
    if (curl_header* location = nullptr;
        curl_easy_header(c, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK &&
        location != nullptr && location->value != nullptr) {
        response.location = location->value;
    }
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);

    using S = HttpsResponse::Status;
    if (code == CURLE_OK || code == CURLE_WRITE_ERROR) {
        // The answer itself decides, whether or not the body callback ran
        // (an empty body never reaches it).
        if (response.http_status != 200) {
            std::string message = "HTTP status " + std::to_string(response.http_status);
            if (response.http_status >= 300 && response.http_status < 400) {
                message +=
                    " (a redirect" +
                    (response.location.empty() ? std::string() : " to " + response.location) +
                    ", not followed)";
            }
            return failure(std::move(response), S::HttpStatus, message);
        }
        if (transfer.refused == S::TooLarge) {
            return failure(std::move(response), S::TooLarge,
                           "the document is larger than " + std::to_string(request.max_bytes) +
                               " bytes");
        }
        if (!has_media_type(response.content_type, request.media_type)) {
            return failure(std::move(response), S::WrongType,
                           "the document's type is " +
                               (response.content_type.empty() ? std::string("not given")
                                                              : response.content_type) +
                               ", not " + request.media_type);
        }
        if (code != CURLE_OK) {
            return failure(std::move(response), S::Failed, detail);
        }
        response.status = S::Ok;
        response.body = std::move(transfer.body);
        return response;
    }
    switch (code) {
    case CURLE_FILESIZE_EXCEEDED:
        return failure(std::move(response), S::TooLarge,
                       "the document is larger than " + std::to_string(request.max_bytes) +
                           " bytes");
    case CURLE_OPERATION_TIMEDOUT:
        return failure(std::move(response), S::Timeout, "timed out: " + detail);
    case CURLE_ABORTED_BY_CALLBACK:
        return failure(std::move(response), S::Stopped, "stopped");
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(std::move(response), S::Connect, "no connection: " + detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
        return failure(std::move(response), S::Tls, "TLS failure: " + detail);
    default:
        break;
    }
    return failure(std::move(response), S::Failed, detail);
}

} // namespace quorvane::net

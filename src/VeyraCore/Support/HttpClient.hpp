#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// Header lines in the order they were given or received.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, compared without regard to letter case.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name);

// How long a request may wait. `connect` bounds name lookup plus connection (and TLS handshake); `idle` bounds any
// stretch without a byte sent or received once connected; `total` bounds the whole transfer from start to the last
// byte, so a peer that trickles bytes cannot hold the request for ever; and a transfer that moves fewer than
// `lowSpeedBytesPerSecond` bytes a second over a whole idle span has stalled. Every request has all of them.
struct HttpLimits {
    // The whole transfer's bound for a caller that names none.
    static constexpr std::chrono::milliseconds defaultTotal{std::chrono::minutes(2)};
    static constexpr long defaultLowSpeedBytesPerSecond = 1;

    std::chrono::milliseconds connect{std::chrono::seconds(10)};
    std::chrono::milliseconds idle{std::chrono::seconds(30)};
    std::chrono::milliseconds total{defaultTotal};
    long lowSpeedBytesPerSecond = defaultLowSpeedBytesPerSecond;

    // One span for the connection, any silence and the whole transfer: the way a single request time-out is meant.
    static HttpLimits within(std::chrono::milliseconds span) {
        return HttpLimits{.connect = span, .idle = span, .total = span};
    }
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    HttpHeaders headers;
    std::string body;  // sent with POST
    HttpLimits limits;
    // The request carries a secret (an API key in a header): it follows no redirect, since the headers would go to
    // whatever host the redirect names; a 3xx answer is returned as the response it is.
    bool carriesSecret = false;

    static HttpRequest get(std::string url, HttpHeaders headers = {}, HttpLimits limits = {});
    static HttpRequest post(std::string url, std::string body, HttpHeaders headers = {}, HttpLimits limits = {});
};

// Status line and headers of the final response (after any redirects that were followed).
struct HttpResponseHead {
    long status = 0;
    HttpHeaders headers;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;
    std::string body;
};

// A transfer that did not complete: the address was refused, the connection failed, a limit passed, the caller
// cancelled, or the body was larger than the caller accepts.
class HttpError : public Error {
public:
    enum class Kind { invalidAddress, cannotConnect, timedOut, cancelled, failed, bodyTooLarge };
    HttpError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The parts of an address that callers look at.
struct HttpAddress {
    std::string scheme;  // lower case
    std::string host;    // empty when the address has none
    std::optional<int> port;
    std::string path;

    // Parses an absolute address; nothing when the text is not one (no scheme guessing).
    static std::optional<HttpAddress> parse(std::string_view url);

    // The address with one more path component: "/" joins it to the path unless the path already ends in one
    // ("http://host:1/base" and "http://host:1/base/" both give "http://host:1/base/v1/models"); a query stays
    // after the path. Nothing when the text is not an absolute address.
    static std::optional<std::string> appendingPathComponent(std::string_view url, std::string_view component);
};

// HTTP and HTTPS over libcurl. Stateless and safe to use from any number of threads at once.
// Only "http" and "https" addresses are fetched; redirects are followed only to "https" addresses, and never for a
// request that carries a secret. An address of any other scheme, or a redirect elsewhere, fails like a failed
// transfer.
class HttpClient {
public:
    using HeadHandler = std::function<void(const HttpResponseHead&)>;
    using ChunkHandler = std::function<void(std::string_view)>;

    // Sends the request. `onHead` is called once with the final status and headers, before the first body chunk
    // (and also when the body is empty); `onChunk` receives the body piece by piece as it arrives. Either handler
    // may throw: the transfer stops and the exception reaches the caller. Returns the head. Throws HttpError when
    // the transfer fails, a limit passes or `stop` is requested; a stop ends the transfer from within, between two
    // pieces of the body, however busy the peer keeps it.
    HttpResponseHead send(const HttpRequest& request, const HeadHandler& onHead, const ChunkHandler& onChunk,
                          std::stop_token stop = {}) const;

    // Sends the request and collects the whole body; a body longer than `maxBodyBytes` fails with bodyTooLarge.
    HttpResponse fetch(const HttpRequest& request, std::size_t maxBodyBytes = defaultMaxBody,
                       std::stop_token stop = {}) const;

    static constexpr std::size_t defaultMaxBody = 16u * 1024u * 1024u;
};

}  // namespace veyra

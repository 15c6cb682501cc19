#include "VeyraCore/Support/HttpClient.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/HeapPeak.hpp"
#include "support/LoopbackServer.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

HttpLimits quick(std::chrono::milliseconds idle = 2s) { return HttpLimits{.connect = 2s, .idle = idle}; }

HttpError::Kind failureKind(const std::function<void()>& action) {
    try {
        action();
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::failed;
}

TEST(HttpClientTests, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
    LoopbackServer server;
    server.get("/files/abc", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 201;
        response.set_header("X-Answer", "42");
        response.set_content("key=" + request.get_header_value("x-apikey"), "text/plain");
    });

    const auto response =
        HttpClient{}.fetch(HttpRequest::get(server.url("/files/abc"), {{"x-apikey", "secret"}}, quick()));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "key=secret");
    EXPECT_EQ(headerValue(response.headers, "x-answer"), "42");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

// Accepts one connection on 127.0.0.1, keeps the request head as sent and answers 204.
class OneShotServer {
public:
    OneShotServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            char buffer[4096];
            while (head_.find("\r\n\r\n") == std::string::npos) {
                const auto count = ::read(connection, buffer, sizeof buffer);
                if (count <= 0) break;
                head_.append(buffer, static_cast<size_t>(count));
            }
            const std::string answer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
            (void)!::write(connection, answer.data(), answer.size());
            ::close(connection);
        });
    }
    ~OneShotServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The request head; complete once the answer has been received.
    std::string head() {
        if (thread_.joinable()) thread_.join();
        return head_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string head_;
};

TEST(HttpClientTests, HeadersWithEmptyValuesAreSent) {
    OneShotServer server;
    EXPECT_EQ(HttpClient{}.fetch(HttpRequest::get(server.url(), {{"x-apikey", ""}}, quick())).status, 204);
    const auto head = server.head();
    EXPECT_NE(head.find("\r\nx-apikey:\r\n"), std::string::npos) << head;
}

TEST(HttpClientTests, PostSendsTheBody) {
    LoopbackServer server;
    server.post("/chat", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Content-Type") + "|" + request.body, "text/plain");
    });

    const auto response = HttpClient{}.fetch(
        HttpRequest::post(server.url("/chat"), R"({"a":1})", {{"Content-Type", "application/json"}}, quick()));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"(application/json|{"a":1})");
}

TEST(HttpClientTests, ErrorStatusesAreAnswersNotFailures) {
    LoopbackServer server;
    const auto response = HttpClient{}.fetch(HttpRequest::get(server.url("/missing"), {}, quick()));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "not found");
}

TEST(HttpClientTests, StreamsTheBodyAfterTheHead) {
    LoopbackServer server;
    server.get("/stream", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 3; ++i) {
                const std::string piece = "part" + std::to_string(i) + ";";
                sink.write(piece.data(), piece.size());
                std::this_thread::sleep_for(30ms);
            }
            sink.done();
            return true;
        });
    });

    std::vector<std::string> events;
    const auto head = HttpClient{}.send(
        HttpRequest::get(server.url("/stream"), {}, quick()),
        [&](const HttpResponseHead& h) { events.push_back("head " + std::to_string(h.status)); },
        [&](std::string_view chunk) { events.push_back(std::string(chunk)); });

    EXPECT_EQ(head.status, 200);
    ASSERT_GE(events.size(), 3u);  // head, then the pieces as they came
    EXPECT_EQ(events.front(), "head 200");
    std::string body;
    for (size_t i = 1; i < events.size(); ++i) body += events[i];
    EXPECT_EQ(body, "part0;part1;part2;");
}

TEST(HttpClientTests, HeadIsDeliveredForAnEmptyBody) {
    LoopbackServer server;
    server.get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    int heads = 0;
    HttpClient{}.send(
        HttpRequest::get(server.url("/empty"), {}, quick()),
        [&](const HttpResponseHead& head) {
            ++heads;
            EXPECT_EQ(head.status, 204);
        },
        [](std::string_view) { ADD_FAILURE() << "no body expected"; });
    EXPECT_EQ(heads, 1);
}

TEST(HttpClientTests, IdleLimitEndsASilentTransfer) {
    LoopbackServer server;
    server.get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        server.holdUntilStopped(5s);
        response.set_content("late", "text/plain");
    });

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind([&] { HttpClient{}.fetch(HttpRequest::get(server.url("/silent"), {}, quick(150ms))); }),
              HttpError::Kind::timedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 150ms + 10s);
}

TEST(HttpClientTests, IdleLimitCountsFromTheLastByte) {
    LoopbackServer server;
    server.get("/slow", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 6; ++i) {
                sink.write("x", 1);
                std::this_thread::sleep_for(100ms);
            }
            sink.done();
            return true;
        });
    });
    // 600 ms in all, never 400 ms without a byte.
    EXPECT_EQ(HttpClient{}.fetch(HttpRequest::get(server.url("/slow"), {}, quick(400ms))).body, "xxxxxx");
}

TEST(HttpClientTests, CancellationStopsATransferPromptly) {
    LoopbackServer server;
    server.get("/silent", [&](const httplib::Request&, httplib::Response&) { server.holdUntilStopped(5s); });

    std::stop_source source;
    auto pending = std::async(std::launch::async, [&] {
        return failureKind([&] {
            HttpClient{}.fetch(HttpRequest::get(server.url("/silent"), {}, quick(10s)), HttpClient::defaultMaxBody,
                               source.get_token());
        });
    });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    source.request_stop();
    EXPECT_EQ(pending.get(), HttpError::Kind::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HttpClientTests, RefusedConnectionFails) {
    const auto url = "http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort()) + "/";
    EXPECT_EQ(failureKind([&] { HttpClient{}.fetch(HttpRequest::get(url, {}, quick())); }),
              HttpError::Kind::cannotConnect);
}

TEST(HttpClientTests, OnlyHttpAndHttpsAddressesAreFetched) {
    LoopbackServer server;
    const auto hostPort = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& url : std::vector<std::string>{"ftp://" + hostPort + "/x", "file:///etc/hostname", hostPort + "/x",
                                  "gopher://" + hostPort + "/", "not an address", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(failureKind([&] { HttpClient{}.fetch(HttpRequest::get(url, {}, quick())); }),
                  HttpError::Kind::invalidAddress);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(HttpClientTests, RedirectsAreFollowedOnlyToHttps) {
    LoopbackServer server;
    server.get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/target"), 302);
    });
    server.get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("reached", "text/plain");
    });

    EXPECT_THROW(HttpClient{}.fetch(HttpRequest::get(server.url("/moved"), {}, quick())), HttpError);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/moved");
}

// libcurl would send every custom header, the key among them, to the host a redirect names.
TEST(HttpClientTests, ARequestCarryingASecretFollowsNoRedirect) {
    LoopbackServer other;
    other.get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("reached", "text/plain");
    });
    LoopbackServer server;
    server.get("/moved", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other.url("/target"), 302);
        response.set_content("moved", "text/plain");
    });

    auto request = HttpRequest::get(server.url("/moved"), {{"x-api-key", "secret"}}, quick());
    request.carriesSecret = true;
    const auto response = HttpClient{}.fetch(request);

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "moved");
    EXPECT_EQ(headerValue(response.headers, "location"), other.url("/target"));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(other.requestCount(), 0u);
}

TEST(HttpClientTests, TheTotalLimitEndsATransferThatTricklesBytes) {
    LoopbackServer server;
    server.get("/trickle", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 40 && sink.is_writable(); ++i) {
                sink.write("x", 1);
                std::this_thread::sleep_for(50ms);
            }
            sink.done();
            return true;
        });
    });
    // Never 1 s without a byte, but 300 ms in all.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind([&] {
                  HttpClient{}.fetch(HttpRequest::get(server.url("/trickle"), {},
                                                      HttpLimits{.connect = 1s, .idle = 1s, .total = 300ms}));
              }),
              HttpError::Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + 10s);
}

// A request's limit bounds the whole of it: a peer that sends a byte every half second is never silent for long
// nor slower than the low-speed limit.
TEST(HttpClientTests, ASingleRequestLimitBoundsAPeerThatTricklesBytes) {
    LoopbackServer server;
    server.get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 60 && sink.is_writable(); ++i) {
                sink.write("x", 1);
                std::this_thread::sleep_for(500ms);
            }
            sink.done();
            return true;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureKind([&] { HttpClient{}.fetch(HttpRequest::get(server.url("/trickle"), {}, HttpLimits::within(1s))); }),
              HttpError::Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s + 10s);
}

// A stop ends the transfer from inside: a peer that keeps the data coming and a slow reader of it do not hold the
// transfer until libcurl next hands control back.
TEST(HttpClientTests, AStopEndsABusyTransferAtTheNextPiece) {
    LoopbackServer server;
    server.get("/flood", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            const std::string piece(64 * 1024, 'x');
            for (int i = 0; i < 2000 && sink.is_writable(); ++i) {
                if (!sink.write(piece.data(), piece.size())) break;
            }
            sink.done();
            return true;
        });
    });
    std::stop_source source;
    int afterStop = 0;
    EXPECT_EQ(failureKind([&] {
                  HttpClient{}.send(
                      HttpRequest::get(server.url("/flood"), {}, quick(10s)), {},
                      [&](std::string_view) {
                          if (source.stop_requested()) ++afterStop;
                          std::this_thread::sleep_for(20ms);  // a slow reader: the peer is always ahead
                          source.request_stop();
                      },
                      source.get_token());
              }),
              HttpError::Kind::cancelled);
    EXPECT_EQ(afterStop, 0);
}

TEST(HttpClientTests, FetchCapsTheBody) {
    LoopbackServer server;
    server.get("/ten", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("0123456789", "text/plain");
    });
    EXPECT_EQ(HttpClient{}.fetch(HttpRequest::get(server.url("/ten"), {}, quick()), 10).body, "0123456789");
    EXPECT_EQ(failureKind([&] { HttpClient{}.fetch(HttpRequest::get(server.url("/ten"), {}, quick()), 9); }),
              HttpError::Kind::bodyTooLarge);
}

TEST(HttpClientTests, FetchHoldsABodyOfDeclaredLengthOnce) {
    if (!test::HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    LoopbackServer server;
    const std::string body(4u << 20, 'x');
    server.get("/big", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });

    test::HeapPeak peak;
    const auto response = HttpClient{}.fetch(HttpRequest::get(server.url("/big"), {}, quick()));

    EXPECT_EQ(response.body, body);
    EXPECT_LT(peak.bytes(), body.size() + body.size() / 8) << "held at once: " << peak.bytes();
}

TEST(HttpClientTests, AHandlerFailureStopsTheTransferAndReachesTheCaller) {
    LoopbackServer server;
    server.get("/data", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("data", "text/plain");
    });
    EXPECT_THROW(HttpClient{}.send(
                     HttpRequest::get(server.url("/data"), {}, quick()), [](const HttpResponseHead&) {},
                     [](std::string_view) { throw std::logic_error("bad chunk"); }),
                 std::logic_error);
    EXPECT_THROW(HttpClient{}.send(
                     HttpRequest::get(server.url("/data"), {}, quick()),
                     [](const HttpResponseHead&) { throw std::logic_error("bad head"); }, [](std::string_view) {}),
                 std::logic_error);
}

TEST(HttpClientTests, ManyThreadsFetchAtOnce) {
    LoopbackServer server;
    server.get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("n"), "text/plain");
    });
    std::vector<std::future<std::string>> results;
    for (int i = 0; i < 8; ++i) {
        results.push_back(std::async(std::launch::async, [&, i] {
            return HttpClient{}.fetch(HttpRequest::get(server.url("/echo?n=" + std::to_string(i)), {}, quick())).body;
        }));
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i].get(), std::to_string(i));
}

TEST(HttpAddressTests, ReadsSchemeHostAndPath) {
    const auto address = HttpAddress::parse("HTTPS://downloads.example.com:8443/a/b.json?x=1");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->scheme, "https");
    EXPECT_EQ(address->host, "downloads.example.com");
    EXPECT_EQ(address->port, 8443);
    EXPECT_EQ(address->path, "/a/b.json");

    EXPECT_FALSE(HttpAddress::parse("no scheme here"));
    EXPECT_FALSE(HttpAddress::parse("https://bad host/"));
    EXPECT_EQ(HttpAddress::parse("file:///tmp/x")->host, "");
}

TEST(HttpAddressTests, AppendsAPathComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434/api/chat"},
        {"http://127.0.0.1:11434/", "http://127.0.0.1:11434/api/chat"},
        {"https://proxy.example.com/anthropic", "https://proxy.example.com/anthropic/api/chat"},
        {"https://proxy.example.com/anthropic/", "https://proxy.example.com/anthropic/api/chat"},
        {"https://proxy.example.com/a?team=1", "https://proxy.example.com/a/api/chat?team=1"},
    };
    for (const auto& [base, expected] : cases) EXPECT_EQ(HttpAddress::appendingPathComponent(base, "api/chat"), expected);
    EXPECT_EQ(HttpAddress::appendingPathComponent("localhost:11434", "api/chat"), std::nullopt);
}

}  // namespace
}  // namespace veyra

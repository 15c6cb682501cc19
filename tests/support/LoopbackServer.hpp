#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veyra::test {

// An HTTP server on 127.0.0.1 with a port the system picks, serving on a thread of its own from construction
// until destruction. Handlers may be registered at any time; every request is recorded. A request without a
// handler gets 404.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Recorded {
        std::string method;
        std::string path;  // without the query
        std::string target;  // path with the query, as sent
        httplib::Headers headers;
        std::string body;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", no trailing "/".
    std::string baseURL() const;
    std::string url(const std::string& path) const { return baseURL() + path; }

    // Exact path match; the later registration of the same method and path wins.
    void get(const std::string& path, Handler handler);
    void post(const std::string& path, Handler handler);

    // Answers the n-th request to the path with the n-th handler, and every later one with the last handler.
    void postSequence(const std::string& path, std::vector<Handler> handlers);

    // Sends the pieces as a chunked body with status 200, waiting `pause` before each piece after the first. With
    // `cutOff` the connection is dropped after the last piece instead of ending the body properly.
    static void stream(httplib::Response& response, const std::string& contentType, std::vector<std::string> pieces,
                       std::chrono::milliseconds pause = std::chrono::milliseconds(0), bool cutOff = false);

    std::vector<Recorded> requests() const;
    size_t requestCount() const;

    // For a handler that must not answer: blocks until the server is being destroyed or `limit` passes.
    void holdUntilStopped(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // A port on 127.0.0.1 where nothing listens (bound, then closed again).
    static int unusedPort();

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<Recorded> requests_;
};

}  // namespace veyra::test

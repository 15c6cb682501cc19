#include "support/LoopbackServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>

namespace veyra::test {

LoopbackServer::LoopbackServer() {
    auto route = [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.Put(".*", route);
    server_.Delete(".*", route);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    // The socket already listens, so connections made before the loop starts wait in the backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server whose loop has not begun, so the loop must be running before anyone can stop it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            thread_.detach();
            throw std::runtime_error("loopback server: the accept loop did not start");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::get(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{"GET", path}] = std::move(handler);
}

void LoopbackServer::post(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{"POST", path}] = std::move(handler);
}

void LoopbackServer::postSequence(const std::string& path, std::vector<Handler> handlers) {
    if (handlers.empty()) throw std::invalid_argument("loopback server: a sequence needs a handler");
    auto next = std::make_shared<std::atomic<size_t>>(0);
    post(path, [handlers = std::move(handlers), next](const httplib::Request& request, httplib::Response& response) {
        const size_t index = std::min(next->fetch_add(1), handlers.size() - 1);
        handlers[index](request, response);
    });
}

void LoopbackServer::stream(httplib::Response& response, const std::string& contentType,
                            std::vector<std::string> pieces, std::chrono::milliseconds pause, bool cutOff) {
    response.status = 200;
    auto state = std::make_shared<std::vector<std::string>>(std::move(pieces));
    response.set_chunked_content_provider(contentType, [state, pause, cutOff](size_t, httplib::DataSink& sink) {
        for (size_t i = 0; i < state->size(); ++i) {
            if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
            const auto& piece = (*state)[i];
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
        }
        if (cutOff) return false;  // the server closes the connection without the body's last chunk
        sink.done();
        return true;
    });
}

std::vector<LoopbackServer::Recorded> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void LoopbackServer::holdUntilStopped(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    stopping_.wait_for(lock, limit, [this] { return stopped_; });
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(Recorded{.method = request.method,
                                     .path = request.path,
                                     .target = request.target,
                                     .headers = request.headers,
                                     .body = request.body});
        if (auto found = handlers_.find({request.method, request.path}); found != handlers_.end()) {
            handler = found->second;
        }
    }
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("not found", "text/plain");
    }
}

int LoopbackServer::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("loopback server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("loopback server: cannot bind");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace veyra::test

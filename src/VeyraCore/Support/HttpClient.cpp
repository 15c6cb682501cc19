/*
 * Runs HTTP and HTTPS requests through libcurl's multi interface with one easy handle per call,
 * and reads addresses with curl's URL API. `send` checks the address and method, builds the header
 * list and options, then alternates `curl_multi_perform` and `curl_multi_poll` while the callbacks
 * write into a `Transfer` on its stack. Header lines gather in `receivedHeaders`, and the first
 * body chunk, or the end of a bodiless transfer, hands the head to the caller. Every callback and
 * every loop pass checks the stop token, the loop also enforces the idle limit, and the way the
 * loop ended becomes an HttpError kind. `fetch` is `send` with handlers that gather the body under
 * a byte cap.
 */
#include "VeyraCore/Support/HttpClient.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <memory>

#include "VeyraCore/Support/AsciiCase.hpp"

namespace veyra {

namespace {

using Clock = std::chrono::steady_clock;

void initialiseCurlOnce() {
    // The static local makes curl_global_init run once per process, and C++ makes that
    // initialisation thread-safe. A failing code is kept, so every later call throws again and
    // none retries.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        throw HttpError(HttpError::Kind::failed, std::string("cannot start libcurl: ") + curl_easy_strerror(code));
    }
}

// Folding covers only 'A' to 'Z', so other bytes must match exactly. "Content-Length" equals
// "content-length", and names of different sizes are unequal without comparing any bytes.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// curl hands header lines over with their "\r\n". Trimming both ends removes it along with any
// spaces around the colon, so " text/plain\r\n" gives "text/plain".
std::string_view trimmed(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Owns one CURLU handle for its whole life. curl_url() may return null, and `read` then reports
// false.
struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }

    // Reads an address; false for one curl refuses, and for one holding NUL, which a C string would cut short.
    bool read(std::string_view url) {
        if (handle == nullptr || url.find('\0') != std::string_view::npos) return false;
        const std::string text(url);
        // CURLU_NON_SUPPORT_SCHEME lets curl parse schemes this build of curl cannot fetch, so
        // `parse` can report any scheme and `send` turns away the non-HTTP ones itself.
        return curl_url_set(handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    }

    // Copies the part into a std::string and frees curl's buffer. It gives nothing when curl has
    // no such part, e.g. CURLUPART_PORT for an address that writes no port.
    std::optional<std::string> part(CURLUPart which) const {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
        std::string text(value);
        curl_free(value);
        return text;
    }
};

// Everything one transfer's callbacks share. Lives on the stack of `send`.
struct Transfer {
    CURL* easy = nullptr;
    const HttpClient::HeadHandler* onHead = nullptr;
    const HttpClient::ChunkHandler* onChunk = nullptr;
    HttpHeaders receivedHeaders;  // of the response being received
    // Set by the first deliverHead, and its presence is what keeps the head handler to a single
    // call.
    std::optional<HttpResponseHead> head;
    // Holds a handler's exception, caught inside a curl callback, until send rethrows it after
    // curl has returned.
    std::exception_ptr handlerFailure;
    std::stop_token stop;
    bool stopped = false;  // a callback ended the transfer because the caller asked to stop
    // Set by onConnected. Until then the loop leaves timing to curl's own connect limit and does
    // not count idle time.
    bool connected = false;
    Clock::time_point lastActivity = Clock::now();
    // The last totals onProgress saw. Only a change counts as activity, because curl also calls
    // the progress callback while no data moves.
    curl_off_t downloaded = 0;
    curl_off_t uploaded = 0;

    void touch() { lastActivity = Clock::now(); }

    // Read in every callback, so that a stop ends the transfer even while data keeps coming.
    bool mustStop() {
        if (stop.stop_requested()) stopped = true;
        return stopped;
    }

    // Hands the head to the caller once; false when the handler threw.
    bool deliverHead() {
        if (head) return true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // The headers are copied from those gathered so far. onHeaderLine empties that list at
        // each status line, so they belong to the last response.
        head = HttpResponseHead{.status = status, .headers = receivedHeaders};
        try {
            if (*onHead) (*onHead)(*head);
        } catch (...) {
            handlerFailure = std::current_exception();
            return false;
        }
        return true;
    }
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.touch();
    if (transfer.mustStop()) return size * count == 0 ? 1 : 0;  // any other count than the one given aborts
    const std::string_view line(data, size * count);
    // A status line such as "HTTP/1.1 301 Moved Permanently" begins each response. Clearing here
    // drops the headers of a 100 answer or of a redirect that was followed.
    if (line.starts_with("HTTP/")) {
        transfer.receivedHeaders.clear();  // a new response: an interim one or the next after a redirect
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.receivedHeaders.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                              std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

size_t onBodyChunk(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.touch();
    const size_t length = size * count;
    const size_t abort = length == 0 ? 1 : 0;  // any other count than the one given aborts the transfer
    if (transfer.mustStop()) return abort;
    // The head goes out on the first body chunk, so onHead always runs before the first onChunk.
    if (!transfer.deliverHead()) return abort;
    try {
        if (*transfer.onChunk) (*transfer.onChunk)(std::string_view(data, length));
    } catch (...) {
        transfer.handlerFailure = std::current_exception();
        return abort;
    }
    return length;
}

// curl passes totals and current counts for download and upload, and only the current counts are
// used.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.mustStop()) return 1;  // not 0: the transfer is aborted
    if (downloaded != transfer.downloaded || uploaded != transfer.uploaded) {
        transfer.downloaded = downloaded;
        transfer.uploaded = uploaded;
        transfer.touch();
    }
    return 0;
}

// Called once the connection stands, before the request goes out; the idle limit counts from here.
int onConnected(void* context, char*, char*, int, int) {
    auto& transfer = *static_cast<Transfer*>(context);
    transfer.connected = true;
    transfer.touch();
    return CURL_PREREQFUNC_OK;
}

// Maps curl result codes onto error kinds, and every code not listed becomes `failed`.
HttpError::Kind kindOf(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return HttpError::Kind::invalidAddress;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Kind::cannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::timedOut;
        default:
            return HttpError::Kind::failed;
    }
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Both the loop's own idle stop and curl's time-out report this text, so callers see one message
// for either time limit.
const std::string timedOutText = "The request timed out.";

// A limit as curl takes it: at least one millisecond, at most what a long holds.
long milliseconds(std::chrono::milliseconds span) {
    // A zero or negative span becomes 1 ms, so it still sets a limit instead of reaching curl as
    // 0. A span beyond what a long holds is capped.
    return static_cast<long>(std::clamp<long long>(span.count(), 1, std::numeric_limits<long>::max()));
}

}  // namespace

// A linear scan in which the first match wins, so a repeated header gives only its first value.
std::optional<std::string> headerValue(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpRequest HttpRequest::get(std::string url, HttpHeaders headers, HttpLimits limits) {
    return HttpRequest{.method = "GET", .url = std::move(url), .headers = std::move(headers), .body = {}, .limits = limits};
}

HttpRequest HttpRequest::post(std::string url, std::string body, HttpHeaders headers, HttpLimits limits) {
    return HttpRequest{.method = "POST",
                       .url = std::move(url),
                       .headers = std::move(headers),
                       .body = std::move(body),
                       .limits = limits};
}

std::optional<HttpAddress> HttpAddress::parse(std::string_view url) {
    initialiseCurlOnce();
    CurlURL parsed;
    if (!parsed.read(url)) return std::nullopt;
    HttpAddress address;
    // The scheme is lowered so that `send` can compare it with "http" and "https" exactly. Host
    // and path are empty when curl reports none.
    address.scheme = asciiLowercased(parsed.part(CURLUPART_SCHEME).value_or(""));
    address.host = parsed.part(CURLUPART_HOST).value_or("");
    // A port is set only when curl reports one for the address.
    if (auto port = parsed.part(CURLUPART_PORT)) address.port = std::stoi(*port);
    address.path = parsed.part(CURLUPART_PATH).value_or("");
    return address;
}

// The path is replaced inside the same curl handle, so query and fragment keep their places after
// it. The component is appended as given, and this code applies no percent-encoding.
std::optional<std::string> HttpAddress::appendingPathComponent(std::string_view url, std::string_view component) {
    initialiseCurlOnce();
    CurlURL parsed;
    if (!parsed.read(url)) return std::nullopt;
    std::string path = parsed.part(CURLUPART_PATH).value_or("");
    if (!path.ends_with('/')) path += '/';
    path.append(component);
    if (curl_url_set(parsed.handle, CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return parsed.part(CURLUPART_URL);
}

HttpResponseHead HttpClient::send(const HttpRequest& request, const HeadHandler& onHead,
                                  const ChunkHandler& onChunk, std::stop_token stop) const {
    initialiseCurlOnce();

    // The address and method are checked before any curl handle exists, so a bad request throws
    // without any network activity.
    const auto address = HttpAddress::parse(request.url);
    if (!address || (address->scheme != "http" && address->scheme != "https")) {
        throw HttpError(HttpError::Kind::invalidAddress, "unsupported URL: " + request.url);
    }
    if (request.method != "GET" && request.method != "POST") {
        throw HttpError(HttpError::Kind::failed, "unsupported method: " + request.method);
    }

    // Even one transfer runs through a multi handle, so the loop below can wake on a stop and
    // check the idle limit between polls.
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) throw HttpError(HttpError::Kind::failed, "cannot start a transfer");

    // curl holds this object's address through the *DATA options. The handle is removed from the
    // multi handle before this frame ends.
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.onHead = &onHead;
    transfer.onChunk = &onChunk;
    transfer.stop = stop;

    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // When an append fails, the old list stays in headerList and is freed as the exception
    // unwinds. When it succeeds, the returned head owns the list, and for any later append that
    // head is the same pointer. Releasing before the reset keeps it from being freed.
    auto addHeader = [&headerList](const std::string& line) {
        curl_slist* grown = curl_slist_append(headerList.get(), line.c_str());
        if (grown == nullptr) throw HttpError(HttpError::Kind::failed, "cannot build the request headers");
        (void)headerList.release();
        headerList.reset(grown);
    };
    for (const auto& [name, value] : request.headers) {
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        addHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    addHeader("Expect:");  // never wait for "100 Continue" before a body

    // curl writes a message here when a transfer fails. Zeroing the buffer first lets an empty
    // buffer mean there is none, and curl_easy_strerror is used in its place.
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that carries a secret follows no redirect at all, so its 3xx response comes back
    // as the result.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.carriesSecret ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Without NOSIGNAL, curl may use signals to time name lookups, which does not go well with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // No compression is asked for: a compressed stream reaches the caller only as fast as the encoder flushes.
    const auto& limits = request.limits;
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(limits.connect));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds(limits.total));
    // curl counts the low-speed span in whole seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, limits.lowSpeedBytesPerSecond));
    // The idle span is rounded up, so 1500 ms gives 2 s and anything under a second gives 1. A
    // zero would turn the low-speed check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(limits.idle).count())));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // curl reads the body from request.body without copying it, and request outlives the
        // transfer. The explicit size lets a body holding NUL bytes go out whole.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Progress reporting must be switched on, or curl never calls onProgress, and stops would then
    // wait for data.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);

    if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) {
        throw HttpError(HttpError::Kind::failed, "cannot start a transfer");
    }

    enum class Ending { finished, cancelled, idle, handlerFailed };
    Ending ending = Ending::finished;
    CURLcode result = CURLE_OK;
    {
        CURLM* m = multi.get();
        // A stop requested while curl_multi_poll waits wakes it at once. The callback is
        // unregistered when this block closes, before the handle is removed.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        while (true) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(m, &running);
            // This is checked first because a handler's throw makes its callback abort, and curl
            // then also ends the transfer with an error result of its own.
            if (transfer.handlerFailure) {
                ending = Ending::handlerFailed;
                break;
            }
            if (code != CURLM_OK) {
                // A multi-level failure has no easy-handle code, so it is recorded as
                // CURLE_FAILED_INIT, which kindOf maps to `failed`.
                result = CURLE_FAILED_INIT;
                break;
            }
            // No running transfer means this one is done, and its DONE message carries the easy
            // result code.
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                }
                break;
            }
            if (transfer.mustStop()) {
                ending = Ending::cancelled;
                break;
            }
            int waitMs = 1000;  // curl shortens the wait for its own timers (the connect limit among them)
            if (transfer.connected) {
                const auto quiet = Clock::now() - transfer.lastActivity;
                // With idle 30 s and 29.4 s quiet, 600 ms remain, so the poll waits 600 ms. With
                // 10 s quiet, 20000 ms remain, and the wait is capped at 1000.
                if (quiet >= request.limits.idle) {
                    ending = Ending::idle;
                    break;
                }
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(request.limits.idle - quiet);
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 1, 1000));
            }
            curl_multi_poll(m, nullptr, 0, waitMs, nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), h);
    // A callback that aborted because of a stop lets curl finish with an error result, and this
    // reports such a transfer as cancelled.
    if (transfer.stopped && ending != Ending::handlerFailed) ending = Ending::cancelled;

    switch (ending) {
        case Ending::handlerFailed:
            std::rethrow_exception(transfer.handlerFailure);
        case Ending::cancelled:
            throw HttpError(HttpError::Kind::cancelled, "cancelled");
        case Ending::idle:
            throw HttpError(HttpError::Kind::timedOut, timedOutText);
        case Ending::finished:
            break;
    }
    if (transfer.handlerFailure) std::rethrow_exception(transfer.handlerFailure);
    if (result != CURLE_OK) {
        const auto kind = kindOf(result);
        // A time-out, whether from the loop or from curl, gets the fixed text.
        if (kind == HttpError::Kind::timedOut) throw HttpError(kind, timedOutText);
        throw HttpError(kind, errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result)));
    }
    // An empty body never calls onBodyChunk, so the head is handed over here, once the transfer
    // has succeeded.
    if (!transfer.deliverHead()) std::rethrow_exception(transfer.handlerFailure);
    return *transfer.head;
}

HttpResponse HttpClient::fetch(const HttpRequest& request, std::size_t maxBodyBytes, std::stop_token stop) const {
    std::string body;
    const auto head = send(
        request,
        [&](const HttpResponseHead& received) {
            // Room for a declared length within the cap is taken at once, so a long body is not copied as it grows.
            const auto declared = headerValue(received.headers, "content-length");
            if (!declared) return;
            std::size_t length = 0;
            const char* end = declared->data() + declared->size();
            const auto [last, problem] = std::from_chars(declared->data(), end, length);
            // Room is reserved only for a value made of digits alone that is within the cap. With
            // a cap of 16 MiB, "1024" reserves 1024 bytes, while "12abc", "-1" or a value over the
            // cap reserves nothing.
            if (problem == std::errc() && last == end && length <= maxBodyBytes) body.reserve(length);
        },
        [&](std::string_view chunk) {
            // The subtraction cannot wrap, because body.size() never passes maxBodyBytes. With cap
            // 10, body 8 and a chunk of 3, 3 > 2 throws, and send ends the transfer and rethrows.
            if (chunk.size() > maxBodyBytes - body.size()) {
                throw HttpError(HttpError::Kind::bodyTooLarge,
                                "response body larger than " + std::to_string(maxBodyBytes) + " bytes");
            }
            body.append(chunk);
        },
        stop);
    return HttpResponse{.status = head.status, .headers = head.headers, .body = std::move(body)};
}

}  // namespace veyra

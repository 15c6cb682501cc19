#include "veyra-cli/Output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "VeyraCore/Support/Graphemes.hpp"

namespace veyra::cli {

struct Output::State {
    Sink sink;            // a test's sink; empty for a file descriptor
    int descriptor = -1;  // the file descriptor written to, when there is no sink
    std::mutex mutex;
    int failure = 0;  // the error number of the first write that failed; 0 while none has

    // Writes the whole text, again after an interruption or a partial write, unless a write has failed.
    void writeToDescriptor(std::string_view text) {
        std::lock_guard lock(mutex);
        while (failure == 0 && !text.empty()) {
            const ssize_t count = ::write(descriptor, text.data(), text.size());
            if (count > 0) {
                text.remove_prefix(static_cast<std::size_t>(count));
                continue;
            }
            if (count < 0 && errno == EINTR) continue;
            // The reader has gone: the rest of the text is not wanted.
            if (count < 0 && errno == EPIPE) return;
            failure = count < 0 ? errno : EIO;
        }
    }
};

Output::Output(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

Output Output::fileDescriptor(int descriptor) {
    Output output(Sink{});
    output.state_->descriptor = descriptor;
    return output;
}

void Output::write(std::string_view text) const {
    if (state_->sink) {
        state_->sink(text);
    } else {
        state_->writeToDescriptor(text);
    }
}

void Output::line(std::string_view text) const {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    write(whole);
}

std::optional<std::string> Output::finish() const {
    if (state_->sink) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->failure == 0) {
        // Closing a copy makes the file's system finish what it was given, and report what it could not: the
        // descriptor itself stays open.
        const int copy = ::fcntl(state_->descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR && errno != EPIPE) state_->failure = errno;
    }
    if (state_->failure == 0) return std::nullopt;
    return std::string(std::strerror(state_->failure));
}

std::string paint(std::string_view text, Style style, bool color) {
    if (!color) return std::string(text);
    const char* start = "";
    switch (style) {
        case Style::dim: start = "\x1b[2m"; break;
        case Style::bold: start = "\x1b[1m"; break;
        case Style::red: start = "\x1b[31m"; break;
        case Style::green: start = "\x1b[32m"; break;
        case Style::amber: start = "\x1b[33m"; break;
    }
    return std::string(start) + std::string(text) + "\x1b[0m";
}

std::string mark(EvidenceStatus status, bool color) {
    switch (status) {
        case EvidenceStatus::pass: return paint("\u2714", Style::green, color);
        case EvidenceStatus::warn: return paint("\u25B2", Style::amber, color);
        case EvidenceStatus::fail: return paint("\u2718", Style::red, color);
        case EvidenceStatus::info: return paint("\u00B7", Style::dim, color);
        case EvidenceStatus::neutral: return paint("\u25CB", Style::dim, color);
        case EvidenceStatus::skipped: return paint("\u2013", Style::dim, color);
        case EvidenceStatus::error: return paint("!", Style::red, color);
    }
    return "";
}

std::string scoreWord(std::optional<HardScore> score, bool color) {
    if (score == HardScore::red) return paint("RED  ", Style::red, color);
    if (score == HardScore::green) return paint("GREEN", Style::green, color);
    return paint("AMBER", Style::amber, color);
}

std::string fitted(std::string_view text, std::size_t width) {
    std::string result = prefixGraphemes(text, width);
    const std::size_t characters = graphemeClusters(result).size();
    // A last character that joins the one after it (a prepended mark such as U+0600) takes a space of its own,
    // which it makes part of itself: the padding, or the text that follows the column, keeps its width.
    if (characters != 0 && graphemeClusters(result + ' ').size() == characters) result += ' ';
    return result + std::string(width - characters, ' ');
}

bool decideColor(const std::map<std::string, std::string>& environment, bool standardOutputIsTerminal) {
    return standardOutputIsTerminal && environment.count("NO_COLOR") == 0;
}

}  // namespace veyra::cli

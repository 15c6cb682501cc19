/*
 * Builds the fixtures the system-log lookup tests share. ndjson turns daemon lines into the log
 * tool's newline-delimited JSON, and platformWithLog wires a fake log tool to a clock that
 * advances one step on each reading. LogWatch filters the application log's recent lines down to
 * one category and level. A LogWatch counts its matching lines when it is made, so messages
 * returns only lines written afterwards, as long as the recent-lines window still holds the older
 * ones.
 */
#include "SystemLogTestSupport.hpp"

#include <algorithm>
#include <memory>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra::test {

std::string ndjson(const std::vector<DaemonLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        auto object = JSONValue::object({{"subsystem", "com.apple.TCC"}, {"category", "access"},
                                         {"processImagePath", "/System/Library/PrivateFrameworks/TCC.framework/Support/tccd"},
                                         {"eventMessage", line.message}});
        // A line with an empty time gets no "timestamp" key at all, so tests can feed the lookup
        // lines that lack one.
        if (!line.time.empty()) (*object.ifObject())["timestamp"] = line.time;
        text += object.data() + "\n";
    }
    return text;
}

Platform platformWithLog(const SystemTool& log, Date start, std::chrono::milliseconds step) {
    Platform platform;
    platform.tools.log = log;
    // The counter lives behind a shared pointer, so every copy of the lambda advances the same
    // clock. Readings 0, 1 and 2 give start, start + step and start + 2 * step.
    auto readings = std::make_shared<int>(0);
    platform.now = [=] { return start + step * (*readings)++; };
    return platform;
}

namespace {

// "INFO  [": the level as a line shows it, padded to five characters, and the category's opening bracket.
std::string levelField(std::string level) {
    level.resize(std::max<std::size_t>(level.size(), 5), ' ');
    return level + " [";
}

}  // namespace

LogWatch::LogWatch(std::string category, std::string level)
    : category_("[" + std::move(category) + "] "), level_(levelField(std::move(level))), before_(all().size()) {}

std::vector<std::string> LogWatch::all() const {
    std::vector<std::string> messages;
    for (const auto& line : AppLog::shared().recentLines(AppLog::recentLimit)) {
        // "yyyy-MM-dd HH:mm:ss.SSS INFO  [category] message"
        if (line.compare(24, level_.size(), level_) != 0) continue;
        // The category must begin right after the six-character level field (24 + 6 = 30), so the
        // same text inside a message does not count.
        if (const auto at = line.find(category_); at == 30) messages.push_back(line.substr(at + category_.size()));
    }
    return messages;
}

std::vector<std::string> LogWatch::messages() const {
    auto messages = all();
    // This drops the lines counted at construction. The clamp keeps the erase in range if the
    // window now holds fewer lines than before_.
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(std::min(before_, messages.size())));
    return messages;
}

}  // namespace veyra::test

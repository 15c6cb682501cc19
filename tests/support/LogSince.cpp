#include "support/LogSince.hpp"

#include <atomic>

#include "VeyraCore/Support/AppLog.hpp"

namespace veyra::test {

LogSince::LogSince(std::string category) : category_(std::move(category)) {
    static std::atomic<int> count{0};
    marker_ = "[log-since] mark " + std::to_string(++count);
    AppLog::shared().error("log-since", marker_.substr(12));
}

std::vector<std::string> LogSince::lines() const {
    const auto all = AppLog::shared().recentLines(AppLog::recentLimit);
    std::size_t start = 0;
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (all[index].ends_with(marker_)) start = index + 1;
    }
    // "yyyy-MM-dd HH:mm:ss.SSS LEVEL [category] message"
    const std::string tag = "[" + category_ + "] ";
    std::vector<std::string> result;
    for (std::size_t index = start; index < all.size(); ++index) {
        const auto& line = all[index];
        if (line.size() < 30 || line.compare(30, tag.size(), tag) != 0) continue;
        auto level = line.substr(24, 5);
        while (!level.empty() && level.back() == ' ') level.pop_back();
        result.push_back(level + " " + line.substr(30 + tag.size()));
    }
    return result;
}

}  // namespace veyra::test

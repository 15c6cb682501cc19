#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VeyraMac/Platform/SystemLogger.hpp"

namespace veyra::test {

// Keeps every line written to the system log.
class RecordingSystemLogger : public SystemLogger {
public:
    struct Line {
        std::string subsystem;
        std::string category;
        Level level;
        std::string message;
    };

    void log(std::string_view subsystem, std::string_view category, Level level, std::string_view message) override {
        std::lock_guard guard(lock_);
        lines_.push_back({std::string(subsystem), std::string(category), level, std::string(message)});
    }

    std::vector<Line> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

    // Each line as "level: message" ("info: window 12 gone").
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : lines()) {
            const char* level = line.level == Level::debug ? "debug" : line.level == Level::info ? "info" : "error";
            result.push_back(std::string(level) + ": " + line.message);
        }
        return result;
    }

    void clear() {
        std::lock_guard guard(lock_);
        lines_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

}  // namespace veyra::test

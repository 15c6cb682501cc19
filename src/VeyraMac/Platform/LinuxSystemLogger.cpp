#include "VeyraMac/Platform/LinuxSystemLogger.hpp"

#include <syslog.h>

#include <string>

namespace veyra {
namespace {

int priority(SystemLogger::Level level) {
    switch (level) {
        case SystemLogger::Level::debug: return LOG_DEBUG;
        case SystemLogger::Level::info: return LOG_INFO;
        case SystemLogger::Level::error: return LOG_ERR;
    }
    return LOG_INFO;
}

}  // namespace

void LinuxSystemLogger::log(std::string_view subsystem, std::string_view category, Level level,
                            std::string_view message) {
    std::string line;
    line.reserve(subsystem.size() + category.size() + message.size() + 3);
    line.append(subsystem).append("[").append(category).append("] ").append(message);
    // The line is an argument, never the format: a "%" in a message stays a "%".
    syslog(LOG_USER | priority(level), "%s", line.c_str());
}

}  // namespace veyra

#pragma once

#include "VeyraMac/Platform/SystemLogger.hpp"

namespace veyra {

// Writes to syslog(3) (facility user) as "subsystem[category] message".
class LinuxSystemLogger : public SystemLogger {
public:
    void log(std::string_view subsystem, std::string_view category, Level level, std::string_view message) override;
};

}  // namespace veyra

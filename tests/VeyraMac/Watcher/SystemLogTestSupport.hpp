#pragma once

// Shared by the system-log lookup tests: the log tool's NDJSON output, a platform around a fake log tool with a
// stepping clock, and the application-log lines a lookup wrote.

#include <chrono>
#include <string>
#include <vector>

#include "VeyraMac/Platform/Platform.hpp"

namespace veyra::test {

// 2026-03-14 00:00:00 UTC.
inline const Date kDay = Date(std::chrono::seconds(1773446400));

// One privacy-daemon line as `log show --style ndjson` writes it.
struct DaemonLine {
    std::string time;  // "2026-03-14 07:26:53.104211+0000"; empty for a line without "timestamp"
    std::string message;
};
std::string ndjson(const std::vector<DaemonLine>& lines);

// A platform whose log tool is `log` and whose clock reads `start`, then `start + step`, `start + 2 * step`, ...
Platform platformWithLog(const SystemTool& log, Date start, std::chrono::milliseconds step);

// The messages of one category and level ("INFO", "WARN") that reach the application log after the watch was made.
class LogWatch {
public:
    explicit LogWatch(std::string category, std::string level = "INFO");
    std::vector<std::string> messages() const;

private:
    std::vector<std::string> all() const;
    std::string category_;
    std::string level_;
    std::size_t before_;
};

}  // namespace veyra::test

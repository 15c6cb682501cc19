#include "VeyraCore/Support/ExecArguments.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace veyra {

namespace {

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

bool isExecutableFile(const std::string& path) {
    if (path.empty() || containsNul(path)) return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

ExecArguments::CStrings::CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
    pointers_.reserve(texts_.size() + 1);
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

ExecArguments::ExecArguments(std::vector<std::string> arguments, std::optional<std::vector<std::string>> environment)
    : arguments_(std::move(arguments)) {
    if (environment) environment_.emplace(std::move(*environment));
}

std::optional<ExecArguments> ExecArguments::make(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const std::optional<Environment>& environment) {
    std::vector<std::string> argumentTexts;
    argumentTexts.reserve(arguments.size() + 1);
    argumentTexts.push_back(executable);
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    for (const auto& text : argumentTexts) {
        if (containsNul(text)) return std::nullopt;
    }
    std::optional<std::vector<std::string>> entries;
    if (environment) {
        entries.emplace();
        for (const auto& [key, value] : *environment) {
            if (key.empty() || key.find('=') != std::string::npos || containsNul(key) || containsNul(value))
                return std::nullopt;
            entries->push_back(key + "=" + value);
        }
    }
    return ExecArguments(std::move(argumentTexts), std::move(entries));
}

}  // namespace veyra

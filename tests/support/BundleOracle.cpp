#include "support/BundleOracle.hpp"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "VeyraCore/Support/Command.hpp"

namespace veyra::test {

std::optional<std::string> bundleOracle() {
#ifdef VEYRA_BUNDLE_ORACLE
    return std::string(VEYRA_BUNDLE_ORACLE);
#else
    return std::nullopt;
#endif
}

std::vector<std::string> bundleOracleReadings(const std::string& oracle, const std::vector<std::string>& folders) {
    const auto output = Command::run(oracle, folders, std::chrono::minutes(1));
    if (output.timedOut) throw std::runtime_error("the bundle oracle did not finish");
    if (!output.succeeded()) {
        throw std::runtime_error("the bundle oracle failed (" + std::to_string(output.status) +
                                 "): " + output.stderr.substr(0, 2000));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.stdout.substr(start, end - start));
    }
    if (lines.size() != folders.size()) {
        throw std::runtime_error("the bundle oracle read " + std::to_string(lines.size()) + " bundles of " +
                                 std::to_string(folders.size()));
    }
    return lines;
}

void forLinux(const std::string& bundle) {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(bundle, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->path().filename() == "MacOS" && !entry->is_symlink(typeError)) folders.push_back(entry->path());
    }
    for (const auto& folder : folders) {
        std::error_code linkError;
        fs::create_symlink("MacOS", folder.parent_path() / "Linux", linkError);
    }
}

std::string fromLinux(std::string line) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) return line;
    std::string program = line.substr(tab + 1);
    for (std::size_t at; (at = program.find("/Linux/")) != std::string::npos;) program.replace(at, 7, "/MacOS/");
    if (program.ends_with("/Linux")) program.replace(program.size() - 6, 6, "/MacOS");
    for (std::size_t at; (at = program.find("//")) != std::string::npos;) program.erase(at, 1);
    return line.substr(0, tab + 1) + program;
}

}  // namespace veyra::test

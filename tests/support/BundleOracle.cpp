#include "support/BundleOracle.hpp"

#include <filesystem>

namespace veyra::test {

std::optional<std::string> bundleOracle() {
#ifdef VEYRA_BUNDLE_ORACLE
    std::error_code error;
    if (std::filesystem::is_regular_file(VEYRA_BUNDLE_ORACLE, error)) return std::string(VEYRA_BUNDLE_ORACLE);
#endif
    return std::nullopt;
}

std::vector<std::string> bundleOracleReadings(const std::string& oracle, const std::vector<std::string>& folders) {
    return oracleLines("the bundle oracle", oracle, folders, std::chrono::minutes(1), folders.size(), "bundles");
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

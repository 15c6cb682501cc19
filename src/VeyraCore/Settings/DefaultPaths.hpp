#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "VeyraCore/Settings/Paths.hpp"

namespace veyra {

// The standard folders, as plain values.
class DefaultPaths final : public Paths {
public:
    DefaultPaths(std::filesystem::path applicationSupport, std::string homeDirectory)
        : applicationSupport_(std::move(applicationSupport)), homeDirectory_(std::move(homeDirectory)) {}

    // The current user's folders: this system has no Application Support folder, so the data folder is
    // "~/.veyra/<appName>". Nothing is created on disk.
    explicit DefaultPaths(std::string_view appName);
    // The same folders below a given home folder.
    static DefaultPaths inHome(std::string_view appName, std::string homeDirectory);

    // The current user's home folder: HOME when it is set and not empty, else the password database's entry ("/"
    // when it has none).
    static std::string currentHomeDirectory();
    // The home folder the password database gives the user this process runs as, whatever HOME says; empty when it
    // names none.
    static std::string accountHomeDirectory();
    // The login name the password database gives the user this process runs as; empty when it names none.
    static std::string accountUserName();

    std::filesystem::path applicationSupport() const override { return applicationSupport_; }
    std::string homeDirectory() const override { return homeDirectory_; }

    friend bool operator==(const DefaultPaths& a, const DefaultPaths& b) {
        return a.applicationSupport_ == b.applicationSupport_ && a.homeDirectory_ == b.homeDirectory_;
    }

private:
    std::filesystem::path applicationSupport_;
    std::string homeDirectory_;
};

}  // namespace veyra

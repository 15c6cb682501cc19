#pragma once

#include <filesystem>
#include <string>

namespace veyra {

// Where the program keeps its data and where the user's home folder is.
class Paths {
public:
    virtual ~Paths() = default;
    // The program's data folder: it holds "settings.json", "publishers.json", the "scans" folder and the
    // "installers" folder.
    virtual std::filesystem::path applicationSupport() const = 0;
    // The user's home folder path (evidence is redacted against it before a model sees it).
    virtual std::string homeDirectory() const = 0;
};

}  // namespace veyra

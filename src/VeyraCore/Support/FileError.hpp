#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// A file or folder operation that the file system refused; the description names the path and the reason. Every
// failure of a file operation is one of these.
class FileError : public Error {
public:
    FileError(std::string description, int code) : Error(std::move(description)), code_(code) {}
    // "<what> <path>: <the system's text for code>" ("cannot open /x: No such file or directory").
    static FileError of(std::string_view what, const std::filesystem::path& path, int code) {
        return FileError(std::string(what) + " " + path.string() + ": " + std::strerror(code), code);
    }
    // The errno value behind the failure (ENOENT for a missing file).
    int code() const noexcept { return code_; }

private:
    int code_;
};

}  // namespace veyra

#pragma once

#include <filesystem>
#include <mutex>

#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraMac/Platform/UserDefaults.hpp"

namespace veyra {

// User defaults kept in one JSON object in a file ("defaults.json" in the data folder). The file is read at every
// call through the bounded reader, so a change made by another process is seen; a file that is missing, is not a
// regular file, is too large or does not hold a JSON object reads as holding nothing. A change rewrites the whole
// file atomically (the folder is created when missing), keeping the other keys; a write that fails is logged
// (category "app") and otherwise dropped, as the system's defaults drop it.
class LinuxUserDefaults : public UserDefaults {
public:
    explicit LinuxUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<bool> boolean(const std::string& key) const override;
    void setBoolean(const std::string& key, bool value) override;
    void remove(const std::string& key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    JSONValue::Object read() const;
    void write(const JSONValue::Object& values);

    std::filesystem::path file_;
    mutable std::mutex lock_;  // one change at a time within this process
};

}  // namespace veyra

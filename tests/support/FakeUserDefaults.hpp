#pragma once

#include <map>
#include <mutex>
#include <string>

#include "VeyraMac/Platform/UserDefaults.hpp"

namespace veyra::test {

// User defaults held in memory, counting the writes (a removal counts as one).
class FakeUserDefaults : public UserDefaults {
public:
    std::optional<bool> boolean(const std::string& key) const override {
        std::lock_guard hold(lock_);
        const auto found = booleans.find(key);
        return found == booleans.end() ? std::nullopt : std::optional<bool>(found->second);
    }
    void setBoolean(const std::string& key, bool value) override {
        std::lock_guard hold(lock_);
        booleans[key] = value;
        ++writes;
    }
    void remove(const std::string& key) override {
        std::lock_guard hold(lock_);
        booleans.erase(key);
        ++writes;
    }

    std::map<std::string, bool> booleans;
    int writes = 0;

private:
    mutable std::mutex lock_;
};

}  // namespace veyra::test

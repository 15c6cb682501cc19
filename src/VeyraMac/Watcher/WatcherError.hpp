#pragma once

#include <string>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// Why the dialog watcher could not start.
class WatcherError : public Error {
public:
    enum class Kind { notAuthorized };

    // "Accessibility permission not granted"
    static WatcherError notAuthorized() {
        return WatcherError(Kind::notAuthorized, "Accessibility permission not granted");
    }

    Kind kind() const { return kind_; }

    friend bool operator==(const WatcherError& a, const WatcherError& b) { return a.kind_ == b.kind_; }
    std::size_t hash() const { return hashFields(kind_); }

private:
    WatcherError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}
    Kind kind_;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::WatcherError);

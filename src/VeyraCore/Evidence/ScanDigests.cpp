#include "VeyraCore/Evidence/ScanDigests.hpp"

#include <condition_variable>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra {

struct ScanDigests::Reading {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool finished = false;
    std::optional<std::string> value;
    std::exception_ptr failure;
    int holders = 0;           // claims not yet given up
    std::stop_source stop;     // requested when the last holder stops waiting before the end

    // Whether a new asker may join: not stopped, and not ended in a failure.
    bool servesNewAskers() const { return !stop.stop_requested() && (!finished || value.has_value()); }
};

ScanDigests::ScanDigests(Hasher hasher) : hasher_(std::move(hasher)) {
    if (!hasher_) hasher_ = [](const std::string& path, std::stop_token stop) { return Sha256Check::digest(path, stop); };
}

ScanDigests::~ScanDigests() = default;

ScanDigests::Claim ScanDigests::ask(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& slot = readings_[path];
    if (slot) {
        std::lock_guard readingLock(slot->mutex);
        if (slot->servesNewAskers()) {
            ++slot->holders;
            return Claim(slot, path);
        }
    }
    auto reading = std::make_shared<Reading>();
    reading->holders = 1;
    // The thread owns what it uses: the holder may be gone before the reading ends.
    std::thread([reading, path, hasher = hasher_] {
        std::optional<std::string> value;
        std::exception_ptr failure;
        try {
            value = hasher(path, reading->stop.get_token());
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard readingLock(reading->mutex);
            reading->value = std::move(value);
            reading->failure = failure;
            reading->finished = true;
        }
        reading->changed.notify_all();
    }).detach();
    slot = reading;
    return Claim(std::move(reading), path);
}

std::string ScanDigests::digest(const std::string& path, std::stop_token stop) { return ask(path).wait(std::move(stop)); }

ScanDigests::Claim::Claim(std::shared_ptr<Reading> reading, std::string path)
    : reading_(std::move(reading)), path_(std::move(path)) {}

ScanDigests::Claim::Claim(Claim&& other) noexcept
    : reading_(std::move(other.reading_)), path_(std::move(other.path_)) {}

ScanDigests::Claim::~Claim() { release(false); }

void ScanDigests::Claim::release(bool waitForTheEnd) {
    if (!reading_) return;
    const auto reading = std::move(reading_);
    std::unique_lock lock(reading->mutex);
    if (--reading->holders > 0 || reading->finished) return;
    reading->stop.request_stop();
    if (waitForTheEnd) reading->changed.wait(lock, [&] { return reading->finished; });
}

std::string ScanDigests::Claim::wait(std::stop_token stop) {
    if (!reading_) throw Error("the SHA-256 of " + path_ + " was already taken");
    const auto reading = reading_;
    {
        std::unique_lock lock(reading->mutex);
        reading->changed.wait(lock, stop, [&] { return reading->finished; });
        if (reading->finished) {
            --reading->holders;
            reading_.reset();
            if (reading->value) return *reading->value;
            std::rethrow_exception(reading->failure);
        }
    }
    release(true);
    throw Error("the SHA-256 of " + path_ + " was stopped");
}

}  // namespace veyra

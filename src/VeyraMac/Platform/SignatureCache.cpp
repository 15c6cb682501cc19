#include "VeyraMac/Platform/SignatureCache.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>

#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

struct SignatureCache::State {
    struct Entry {
        uint64_t id;  // of the inspection that gave it: a later start has a greater one
        Stamp stamp;
        SignatureInfo info;
    };
    struct InFlight {
        uint64_t id;
        Stamp stamp;
        DetachedTask<SignatureInfo> task;
    };

    explicit State(std::shared_ptr<SecurityFramework> security) : security(std::move(security)) {}

    const std::shared_ptr<SecurityFramework> security;
    mutable std::mutex mutex;
    std::map<std::string, Entry, std::less<>> entries;
    std::map<std::string, InFlight, std::less<>> inFlight;
    uint64_t lastID = 0;

    // Ends an inspection (under the lock) and stores its result when the file kept its stamp (`unchanged`). The
    // inspection `id` leaves the in-flight map unless a newer one for another stamp took its place, and does not
    // replace an entry that an inspection started after it gave.
    void store(const std::string& path, uint64_t id, const Stamp& stamp, const SignatureInfo& info, bool unchanged) {
        if (auto running = inFlight.find(path); running != inFlight.end() && running->second.id == id) {
            inFlight.erase(running);
        }
        if (!unchanged) return;
        if (auto stored = entries.find(path); stored != entries.end() && stored->second.id > id) return;
        entries.insert_or_assign(path, Entry{id, stamp, info});
        if (entries.size() > capacity) entries.clear();
    }
};

SignatureCache::SignatureCache(std::shared_ptr<SecurityFramework> security)
    : state_(std::make_shared<State>(std::move(security))) {}

namespace {

Date dateOf(const timespec& time) {
    const auto sinceEpoch = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

// Inspects the file at `path` whose stamp was `before`, and ends the inspection `id`. A file whose stamp is
// another once the inspection is over may not be the file that was inspected (another put in its place, or a
// folder on its path exchanged, while it ran): its answer says so, is not valid, and is not stored.
SignatureInfo inspectAndStore(SecurityFramework& security, const std::string& path, uint64_t id,
                              const SignatureCache::Stamp& before, std::mutex& mutex,
                              const std::function<void(const SignatureInfo&, bool)>& store) {
    auto info = CodeSignature::inspectNow(security, path);
    const bool unchanged = SignatureCache::stamp(path) == before;
    if (!unchanged) info = SignatureInfo{.validationError = std::string(SignatureCache::changedWhileInspected)};
    std::lock_guard lock(mutex);
    store(info, unchanged);
    return info;
}

}  // namespace

SignatureCache::Stamp SignatureCache::stamp(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
    return Stamp{.modified = dateOf(status.st_mtim),
                 .device = static_cast<uint64_t>(status.st_dev),
                 .inode = static_cast<uint64_t>(status.st_ino),
                 .size = static_cast<int64_t>(status.st_size),
                 .changed = dateOf(status.st_ctim)};
}

Date SignatureCache::modificationDate(const std::string& path) { return stamp(path).modified; }

std::size_t SignatureCache::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

SignatureInfo SignatureCache::inspect(const std::string& path) { return *inspect(path, std::stop_token()); }

std::optional<SignatureInfo> SignatureCache::inspect(const std::string& path, std::stop_token stop) {
    // Read before anything is inspected: a change while the inspection runs then shows on the next request.
    const Stamp stamp = SignatureCache::stamp(path);
    std::optional<DetachedTask<SignatureInfo>> task;
    uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (auto entry = state_->entries.find(path); entry != state_->entries.end() && entry->second.stamp == stamp) {
            return entry->second.info;
        }
        if (auto running = state_->inFlight.find(path);
            running != state_->inFlight.end() && running->second.stamp == stamp) {
            task = running->second.task;
        } else {
            id = ++state_->lastID;
            try {
                task = DetachedTask<SignatureInfo>::start([state = state_, path, stamp, id] {
                    return inspectAndStore(*state->security, path, id, stamp, state->mutex,
                                           [&](const SignatureInfo& info, bool unchanged) {
                                               state->store(path, id, stamp, info, unchanged);
                                           });
                });
                state_->inFlight.insert_or_assign(path, State::InFlight{id, stamp, *task});
            } catch (const std::system_error&) {
                // No thread to be had: inspect on this thread below, outside the lock.
            }
        }
    }
    if (!task) {
        return inspectAndStore(*state_->security, path, id, stamp, state_->mutex,
                               [&](const SignatureInfo& info, bool unchanged) {
                                   state_->store(path, id, stamp, info, unchanged);
                               });
    }
    return task->wait(std::move(stop));
}

}  // namespace veyra

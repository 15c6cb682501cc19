#include "VeyraMac/Platform/SignatureCache.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>

#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

struct SignatureCache::State {
    struct Entry {
        Date date;
        SignatureInfo info;
    };
    struct InFlight {
        uint64_t id;
        Date date;
        DetachedTask<SignatureInfo> task;
    };

    explicit State(std::shared_ptr<SecurityFramework> security) : security(std::move(security)) {}

    const std::shared_ptr<SecurityFramework> security;
    mutable std::mutex mutex;
    std::map<std::string, Entry, std::less<>> entries;
    std::map<std::string, InFlight, std::less<>> inFlight;
    uint64_t lastID = 0;

    // Stores a finished inspection (under the lock). The inspection `id` leaves the in-flight map unless a newer
    // one for another date took its place.
    void store(const std::string& path, uint64_t id, Date date, const SignatureInfo& info) {
        if (auto running = inFlight.find(path); running != inFlight.end() && running->second.id == id) {
            inFlight.erase(running);
        }
        entries.insert_or_assign(path, Entry{date, info});
        if (entries.size() > capacity) entries.clear();
    }
};

SignatureCache::SignatureCache(std::shared_ptr<SecurityFramework> security)
    : state_(std::make_shared<State>(std::move(security))) {}

Date SignatureCache::modificationDate(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) return Date::min();
    const auto sinceEpoch = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

std::size_t SignatureCache::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size();
}

SignatureInfo SignatureCache::inspect(const std::string& path) { return *inspect(path, std::stop_token()); }

std::optional<SignatureInfo> SignatureCache::inspect(const std::string& path, std::stop_token stop) {
    // Read before anything is inspected: a change while the inspection runs then shows on the next request.
    const Date date = modificationDate(path);
    std::optional<DetachedTask<SignatureInfo>> task;
    uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (auto entry = state_->entries.find(path); entry != state_->entries.end() && entry->second.date == date) {
            return entry->second.info;
        }
        if (auto running = state_->inFlight.find(path);
            running != state_->inFlight.end() && running->second.date == date) {
            task = running->second.task;
        } else {
            id = ++state_->lastID;
            try {
                task = DetachedTask<SignatureInfo>::start([state = state_, path, date, id] {
                    auto info = CodeSignature::inspectNow(*state->security, path);
                    std::lock_guard lock(state->mutex);
                    state->store(path, id, date, info);
                    return info;
                });
                state_->inFlight.insert_or_assign(path, State::InFlight{id, date, *task});
            } catch (const std::system_error&) {
                // No thread to be had: inspect on this thread below, outside the lock.
            }
        }
    }
    if (!task) {
        auto info = CodeSignature::inspectNow(*state_->security, path);
        std::lock_guard lock(state_->mutex);
        state_->store(path, id, date, info);
        return info;
    }
    return task->wait(std::move(stop));
}

}  // namespace veyra

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VeyraCore/Store/ScanStore.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra::test {

// A history store whose every operation fails with "the disk is gone", after counting the call.
class FailingScanStore final : public ScanStore {
public:
    void save(const ScanRecord&) override { fail(); }
    std::optional<ScanRecord> load(const UUID&) override { fail(); }
    std::vector<ScanRecord> all() override { fail(); }
    void deleteRecord(const UUID&) override { fail(); }
    void purge(int64_t) override { fail(); }
    std::optional<ScanRecord> cachedVerdict(const std::string&, PermissionService, int64_t) override { fail(); }
    HistorySummary history(const std::optional<std::string>&, const std::optional<std::string>&) override { fail(); }
    double monthlySpend() override { fail(); }

    int calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    [[noreturn]] void fail() {
        {
            std::lock_guard guard(mutex_);
            ++calls_;
        }
        throw Error("the disk is gone");
    }
    mutable std::mutex mutex_;
    int calls_ = 0;
};

// Passes every operation to another store and keeps a copy of every record saved through it, in order.
class RecordingScanStore final : public ScanStore {
public:
    explicit RecordingScanStore(std::shared_ptr<ScanStore> inner) : inner_(std::move(inner)) {}

    void save(const ScanRecord& record) override {
        {
            std::lock_guard guard(mutex_);
            saved_.push_back(record);
        }
        inner_->save(record);
    }
    std::optional<ScanRecord> load(const UUID& id) override { return inner_->load(id); }
    std::vector<ScanRecord> all() override { return inner_->all(); }
    void deleteRecord(const UUID& id) override { inner_->deleteRecord(id); }
    void purge(int64_t days) override { inner_->purge(days); }
    std::optional<ScanRecord> cachedVerdict(const std::string& sha256, PermissionService service,
                                            int64_t days) override {
        return inner_->cachedVerdict(sha256, service, days);
    }
    HistorySummary history(const std::optional<std::string>& teamID,
                           const std::optional<std::string>& sha256) override {
        return inner_->history(teamID, sha256);
    }
    double monthlySpend() override { return inner_->monthlySpend(); }
    void warmUp() override { inner_->warmUp(); }

    std::vector<ScanRecord> saved() const {
        std::lock_guard guard(mutex_);
        return saved_;
    }

private:
    std::shared_ptr<ScanStore> inner_;
    mutable std::mutex mutex_;
    std::vector<ScanRecord> saved_;
};

}  // namespace veyra::test

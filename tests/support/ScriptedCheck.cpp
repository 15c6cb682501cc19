#include "support/ScriptedCheck.hpp"

#include "VeyraCore/Support/Error.hpp"

namespace veyra::test {

void ItemTurns::seen() {
    {
        std::lock_guard guard(mutex_);
        ++seen_;
    }
    changed_.notify_all();
}

bool ItemTurns::waitFor(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen_ >= count; });
}

EvidenceItem ScriptedCheck::run(const Subject&, const CheckContext& context, std::stop_token) const {
    {
        std::lock_guard guard(mutex_);
        ++runs_;
        lastContext_ = context;
    }
    if (turns_) turns_->waitFor(waitFor_);
    if (failure_) throw Error(*failure_);
    return item_;
}

ScriptedCheck& ScriptedCheck::after(std::shared_ptr<ItemTurns> turns, int count) {
    turns_ = std::move(turns);
    waitFor_ = count;
    return *this;
}

ScriptedCheck& ScriptedCheck::failing(std::string description) {
    failure_ = std::move(description);
    return *this;
}

int ScriptedCheck::runs() const {
    std::lock_guard guard(mutex_);
    return runs_;
}

std::optional<CheckContext> ScriptedCheck::lastContext() const {
    std::lock_guard guard(mutex_);
    return lastContext_;
}

}  // namespace veyra::test

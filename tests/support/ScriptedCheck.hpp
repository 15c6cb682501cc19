#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"

namespace veyra::test {

// Counts the items a test has seen, so that checks can wait for their turn: a check that waits for n items
// finishes only after the test's event handler has seen n of them, which fixes the order in which concurrent
// checks finish.
class ItemTurns {
public:
    void seen();
    // Waits until `count` items were seen, or the limit passes; true when they were.
    bool waitFor(int count, std::chrono::milliseconds limit = std::chrono::seconds(3));

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int seen_ = 0;
};

// A check that answers with a fixed item (or throws a fixed failure), after waiting for its turn when told to.
// It counts its runs.
class ScriptedCheck final : public EvidenceCheck {
public:
    ScriptedCheck(EvidenceItem item, bool slow = false) : item_(std::move(item)), slow_(slow) {}

    EvidenceKey key() const override { return item_.key; }
    EvidenceWeight weight() const override { return item_.weight; }
    bool isSlow() const override { return slow_; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // Finish only after `turns` has seen this many items.
    ScriptedCheck& after(std::shared_ptr<ItemTurns> turns, int count);
    // Throw this text as an Error instead of answering.
    ScriptedCheck& failing(std::string description);

    int runs() const;
    // The context of the latest run.
    std::optional<CheckContext> lastContext() const;

private:
    EvidenceItem item_;
    bool slow_;
    std::shared_ptr<ItemTurns> turns_;
    int waitFor_ = 0;
    std::optional<std::string> failure_;
    mutable std::mutex mutex_;
    mutable int runs_ = 0;
    mutable std::optional<CheckContext> lastContext_;
};

}  // namespace veyra::test

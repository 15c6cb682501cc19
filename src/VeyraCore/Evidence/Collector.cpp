/*
 * Gathers a subject's evidence. The fast checks run in parallel, one thread each. Then each
 * derivation may add an item drawn from their results, and then the slow checks run as a second
 * parallel batch. Every item is passed to the caller's handler as it appears, while the returned
 * list is put back into declared order. Check failures, time-outs and threads that cannot start
 * all become error items.
 */
#include "VeyraCore/Evidence/Collector.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "VeyraCore/Evidence/HistoryDerivation.hpp"
#include "VeyraCore/Evidence/ImpersonationDerivation.hpp"
#include "VeyraCore/Evidence/PublisherDerivation.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"

namespace veyra {

namespace {

// Swallows any exception from the handler, so one failing delivery cannot stop a batch or a
// thread.
void deliver(const Collector::ItemHandler& onItem, const EvidenceItem& item) {
    if (!onItem) return;
    try {
        onItem(item);
    } catch (...) {
        // A handler that fails loses its own call; the collection goes on.
    }
}

EvidenceItem runOne(const EvidenceCheck& check, const Subject& subject, const CheckContext& context) {
    // Started before the check, so an error item reports the time spent until the failure or
    // time-out.
    const Stopwatch stopwatch;
    auto failed = [&](std::string message) {
        return EvidenceItem::error(check.key(), check.weight(), std::move(message), stopwatch.elapsedMs());
    };
    try {
        return withTimeout(context.timeout,
                           [&](std::stop_token stop) { return check.run(subject, context, std::move(stop)); });
    } catch (const TimeoutError&) {
        return failed("did not finish in time");
    } catch (...) {
        return failed(describe(std::current_exception()));
    }
}

}  // namespace

const std::vector<Collector::Derivation>& Collector::standardDerivations() {
    static const std::vector<Derivation> derivations = {
        std::make_shared<PublisherDerivation>(),
        std::make_shared<ImpersonationDerivation>(),
        std::make_shared<HistoryDerivation>(),
    };
    return derivations;
}

std::vector<EvidenceItem> Collector::collect(const Subject& subject, const CheckContext& context, bool includeSlow,
                                             const ItemHandler& onItem) const {
    std::vector<Check> fast;
    std::vector<Check> slow;
    for (const auto& check : checks_) {
        if (!check->isSlow()) {
            fast.push_back(check);
        } else if (includeSlow) {
            slow.push_back(check);
        }
    }

    // Derivations see only the fast checks' items plus those added by earlier derivations, and
    // they run one after another on this thread.
    auto items = runBatch(fast, subject, context, onItem);
    for (const auto& derivation : derivations_) {
        if (auto item = derivation->derive(items, subject, context)) {
            items.push_back(std::move(*item));
            deliver(onItem, items.back());
        }
    }
    if (!slow.empty()) {
        auto slowItems = runBatch(slow, subject, context, onItem);
        items.insert(items.end(), std::make_move_iterator(slowItems.begin()), std::make_move_iterator(slowItems.end()));
    }
    return items;
}

std::vector<EvidenceItem> Collector::runBatch(const std::vector<Check>& batch, const Subject& subject,
                                              const CheckContext& context, const ItemHandler& onItem) const {
    // try_emplace keeps the first index when two checks share a key.
    std::map<std::string, std::size_t, std::less<>> position;
    for (std::size_t i = 0; i < batch.size(); ++i) position.try_emplace(batch[i]->key().rawValue, i);

    std::mutex mutex;
    std::vector<EvidenceItem> finished;  // in finishing order
    finished.reserve(batch.size());
    {
        // Declared before the threads, so that it outlives them.
        // An item takes its place before it is handed on, so that what the handler's call sets off (another check
        // finishing) always lands after it.
        auto finish = [&](EvidenceItem item) {
            {
                std::lock_guard lock(mutex);
                finished.push_back(item);
            }
            deliver(onItem, item);
        };
        // jthreads join when destroyed at the end of this block, so `finished` is complete and no
        // longer shared by the time it is sorted.
        std::vector<std::jthread> children;
        children.reserve(batch.size());
        for (const auto& check : batch) {
            try {
                // The check's shared pointer is captured by value and everything else by
                // reference; the join at the end of the block keeps those references valid.
                children.emplace_back([&, check] { finish(runOne(*check, subject, context)); });
            } catch (const std::exception& error) {
                // No thread to be had: the check cannot run, and says so like any check that fails.
                finish(EvidenceItem::error(check->key(), check->weight(),
                                           std::string("cannot start the check: ") + error.what(), 0));
            }
        }
    }  // every child has ended here

    // An item whose key belongs to no check of the batch sorts last.
    auto rank = [&](const EvidenceItem& item) {
        const auto found = position.find(item.key.rawValue);
        return found == position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
    };
    // The sort is stable, so equal ranks keep their finishing order. Checks A, B, C that finish as
    // C, A, B come back as A, B, C.
    std::stable_sort(finished.begin(), finished.end(),
                     [&](const EvidenceItem& a, const EvidenceItem& b) { return rank(a) < rank(b); });
    return finished;
}

}  // namespace veyra

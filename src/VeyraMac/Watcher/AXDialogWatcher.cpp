/*
 * Polls the on-screen window list on the main run loop and turns what it finds into dialog events.
 * `start` marks the windows already showing as ignored, except those of system dialog processes,
 * and schedules a repeating timer. Each `poll` updates or closes the tracked dialogs, forgets the
 * numbers of windows that have gone, and hands each unseen, plausible window to `inspect`.
 * `inspect` then tracks and emits the window, ignores it, or counts a retry. The timer runs at
 * `trackingInterval` at most while anything is tracked, and it is rescheduled only when tracking
 * begins or ends. The static readers parse the platform's answer into `WindowInfo` values and drop
 * entries that lack a number, an owner pid or complete bounds.
 */
#include "VeyraMac/Watcher/AXDialogWatcher.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraMac/VeyraMac.hpp"

namespace veyra {
namespace {

constexpr const char* kCategory = "watcher";

// An integer of the window list: any integer, or a floating-point number that is whole and in range.
std::optional<int64_t> integer(const JSONValue* value) {
    if (value == nullptr || value->kind() != JSONValue::Kind::number) return std::nullopt;
    return value->exactInteger();
}

// Any number, whole or not, as a double; bounds may be fractional points.
std::optional<double> floating(const JSONValue* value) {
    if (value == nullptr || value->kind() != JSONValue::Kind::number) return std::nullopt;
    return value->doubleValue();
}

// All four of X, Y, Width and Height must be numbers; otherwise the window has no frame and
// `windowInfo` drops it.
std::optional<Rect> boundsOf(const JSONValue::Object& dictionary) {
    const auto found = dictionary.find("kCGWindowBounds");
    if (found == dictionary.end() || found->second.kind() != JSONValue::Kind::object) return std::nullopt;
    const auto& bounds = found->second;
    const auto x = floating(bounds["X"]);
    const auto y = floating(bounds["Y"]);
    const auto width = floating(bounds["Width"]);
    const auto height = floating(bounds["Height"]);
    if (!x || !y || !width || !height) return std::nullopt;
    return Rect{*x, *y, *width, *height};
}

// A missing number, owner pid or frame drops the window, while a missing owner name or layer falls
// back to an empty name and layer 0.
std::optional<AXDialogWatcher::WindowInfo> windowInfo(const JSONValue::Object& dictionary) {
    const auto member = [&](std::string_view key) -> const JSONValue* {
        const auto found = dictionary.find(key);
        return found == dictionary.end() ? nullptr : &found->second;
    };
    const auto number = integer(member("kCGWindowNumber"));
    const auto pid = integer(member("kCGWindowOwnerPID"));
    const auto frame = boundsOf(dictionary);
    if (!number || !pid || !frame) return std::nullopt;
    // A pid outside the 32-bit range is rejected rather than narrowed, so the cast below cannot
    // wrap: 2^31, for example, would otherwise become a negative pid.
    if (*pid < std::numeric_limits<int32_t>::min() || *pid > std::numeric_limits<int32_t>::max()) return std::nullopt;
    const auto* owner = member("kCGWindowOwnerName");
    return AXDialogWatcher::WindowInfo{
        .number = *number,
        .pid = static_cast<int32_t>(*pid),
        .owner = owner != nullptr && owner->ifString() != nullptr ? *owner->ifString() : std::string(),
        .layer = integer(member("kCGWindowLayer")).value_or(0),
        .frame = *frame,
    };
}

// The dictionaries of a window-list answer (pointing into it); nothing unless it is a list of dictionaries only.
std::optional<std::vector<const JSONValue::Object*>> dictionaries(const std::optional<JSONValue>& answer) {
    if (!answer || answer->ifArray() == nullptr) return std::nullopt;
    std::vector<const JSONValue::Object*> result;
    for (const auto& element : *answer->ifArray()) {
        // One element that is not a dictionary discards the whole answer rather than being
        // skipped, so callers see either every dictionary or none.
        if (element.ifObject() == nullptr) return std::nullopt;
        result.push_back(element.ifObject());
    }
    return result;
}

// Seconds as a timer interval, held at the longest one instead of overflowing.
std::chrono::nanoseconds timerInterval(double seconds) {
    // For example 0.05 s gives 5e7 ns; a huge or infinite value reaches the cap and becomes
    // `nanoseconds::max()` instead of overflowing the cast.
    const double nanoseconds = seconds * 1e9;
    if (nanoseconds >= static_cast<double>(std::chrono::nanoseconds::max().count())) return std::chrono::nanoseconds::max();
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
}

// Frames compared value by value; a coordinate that is not a number equals another that is not (so such a
// window does not "move" at every tick).
bool sameFrame(const Rect& a, const Rect& b) {
    const auto same = [](double p, double q) { return p == q || (std::isnan(p) && std::isnan(q)); };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height);
}

bool isDialogSized(const Rect& frame) {
    // Comparisons with a size that is not a number are false: such a window is not dialog-sized.
    return frame.width >= 200 && frame.width <= 760 && frame.height >= 80 && frame.height <= 640;
}

}  // namespace

// Names are compared exactly against `WindowInfo::owner`; a window with a listed owner is ignored
// when `poll` first sees it.
const std::set<std::string>& AXDialogWatcher::ignoredOwners() {
    static const std::set<std::string> owners = {"Window Server", "Dock",           "WindowManager",
                                                 "Wallpaper",     "Notification Center", "Control Center",
                                                 "Spotlight",     "SystemUIServer", "MenuBarAgent"};
    return owners;
}

// For example 2.9 gives 2, -2.9 gives -2, and 2^63 or more gives the int64 maximum; the callers
// shown use it only to format numbers for log lines.
int64_t AXDialogWatcher::truncated(double value) {
    constexpr double bound = 9223372036854775808.0;  // 2^63
    if (std::isnan(value)) return 0;
    if (value >= bound) return std::numeric_limits<int64_t>::max();
    if (value < -bound) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

AXDialogWatcher::AXDialogWatcher(std::set<std::string> bundleIdentifiers, double pollInterval)
    : AXDialogWatcher(Platform::shared(), std::move(bundleIdentifiers), pollInterval) {}

// The parser starts from the built-in prompt patterns, and `self_` points back at this watcher so
// that the timer can reach it through a weak reference.
AXDialogWatcher::AXDialogWatcher(std::shared_ptr<const Platform> platform, std::set<std::string> bundleIdentifiers,
                                 double pollInterval)
    : platform_(std::move(platform)),
      bundleIdentifiers_(std::move(bundleIdentifiers)),
      pollInterval_(pollInterval),
      parser_(PromptParser::builtinPatterns()),
      ownPID_(static_cast<int32_t>(getpid())),
      self_(std::make_shared<AXDialogWatcher*>(this)) {}

// `self_` is released before the timer is invalidated, so a firing that still reaches the closure
// finds the weak pointer expired and does not call into a watcher being destroyed.
AXDialogWatcher::~AXDialogWatcher() {
    self_.reset();
    if (pollTimer_) pollTimer_->invalidate();
}

bool AXDialogWatcher::isAuthorized() const { return platform_->accessibilityTrust->isTrusted(); }

// Falls back to `trackingInterval`, so a poll interval of 0, a negative one or NaN means polling
// every 0.05 s.
double AXDialogWatcher::idleInterval() const {
    // An interval that is not a finite positive number would spin or never fire.
    return std::isfinite(pollInterval_) && pollInterval_ > 0 ? pollInterval_ : trackingInterval;
}

void AXDialogWatcher::start() {
    // A second call while started returns before any check, so it neither throws nor reschedules.
    if (started_) return;
    // Both checks come before `started_` is set, so a refused start leaves the watcher unstarted
    // and can be tried again.
    if (!isAuthorized()) throw WatcherError::notAuthorized();
    if (!platform_->mainRunLoop->isCurrent()) {
        throw Error("the dialog watcher must be started on the main thread");
    }
    started_ = true;

    auto& accessibility = *platform_->accessibility;
    // Bounds how long requests through the system-wide element wait; `axWindow` gives each
    // application element the same limit.
    accessibility.setMessagingTimeout(accessibility.systemWide(), messagingTimeout);

    // Whatever is already showing is left alone, except what a system dialog process draws: a dialog on screen
    // before the start is still found at the first tick.
    for (const auto& window : onScreenWindows(*platform_)) {
        // Only windows of system dialog processes escape being ignored, so a prompt that is
        // already open is inspected at the first tick.
        if (!owner(window.pid).isSystem) ignored_.insert(window.number);
    }
    schedulePoll();
    logSystem(SystemLogger::Level::info,
              "polling the window list every " + std::to_string(truncated(idleInterval() * 1000)) + " ms");
}

// Clearing `started_` first makes any later poll return at once.
void AXDialogWatcher::stop() {
    started_ = false;
    if (pollTimer_) {
        pollTimer_->invalidate();
        pollTimer_.reset();
    }
    // The map is moved out before the events are pushed; `clear` then makes `tracked_` definitely
    // empty, since a moved-from map is only left valid.
    auto closing = std::move(tracked_);
    tracked_.clear();
    // Each close carries the dialog's "pid-number" id, while `ignored_`, `retries_` and
    // `noWindowList_` are kept.
    for (auto& [number, dialog] : closing) events_.push(DialogEvent::closed(std::move(dialog.id)));
}

void AXDialogWatcher::schedulePoll() {
    if (pollTimer_) pollTimer_->invalidate();
    // While tracking, the interval is capped at 0.05 s: a 1 s poll interval becomes 0.05 s while a
    // dialog is open, and a 0.02 s one stays 0.02 s.
    const double interval = tracked_.empty() ? idleInterval() : std::min(idleInterval(), trackingInterval);
    const auto nanoseconds = timerInterval(interval);
    std::weak_ptr<AXDialogWatcher*> watcher = self_;
    // The tolerance is a quarter of the interval, and the closure holds only a weak pointer, so
    // the timer does not keep the watcher alive.
    pollTimer_ = platform_->mainRunLoop->addRepeatingTimer(nanoseconds, nanoseconds / 4, [watcher] {
        if (const auto self = watcher.lock()) (*self)->poll();
    });
}

void AXDialogWatcher::poll() {
    // A timer firing after `stop` does nothing.
    if (!started_) return;
    // Losing the permission mid-run stops the watcher, which reports every tracked dialog closed.
    if (!isAuthorized()) {
        logSystem(SystemLogger::Level::error, "Accessibility permission was revoked; stopping");
        AppLog::shared().error(kCategory, "Accessibility permission revoked; watcher stopped");
        stop();
        return;
    }
    // Remembered so that the timer is rescheduled only when tracking begins or ends.
    const bool wasIdle = tracked_.empty();
    const auto windows = onScreenWindows(*platform_);
    std::map<int64_t, const WindowInfo*> present;
    // The pointers go into `windows`, which outlives this map; `emplace` keeps the first entry
    // when a number appears twice.
    for (const auto& window : windows) present.emplace(window.number, &window);

    // Walks with an iterator because entries are erased along the way; `erase` returns the next
    // entry.
    for (auto entry = tracked_.begin(); entry != tracked_.end();) {
        auto& [number, dialog] = *entry;
        if (const auto found = present.find(number); found != present.end()) {
            // Only a changed frame emits `moved`, so a dialog that stays put produces no events
            // between ticks.
            if (!sameFrame(found->second->frame, dialog.frame)) {
                dialog.frame = found->second->frame;
                events_.push(DialogEvent::moved(dialog.id, dialog.frame));
            }
            ++entry;
            continue;
        }
        // The id and number are taken before erasing, because the structured bindings refer into
        // the node being erased.
        auto id = std::move(dialog.id);
        const auto gone = number;
        entry = tracked_.erase(entry);
        logSystem(SystemLogger::Level::info, "window " + std::to_string(gone) + " gone");
        AppLog::shared().info(kCategory, "prompt window " + std::to_string(gone) + " closed");
        events_.push(DialogEvent::closed(std::move(id)));
    }
    // Numbers of windows that have gone are forgotten, whether they were ignored or waiting to be readable.
    std::erase_if(ignored_, [&](int64_t number) { return !present.contains(number); });
    // Drops the retry counts of windows that closed before they became readable, so a reused
    // number starts again at zero misses.
    std::erase_if(retries_, [&](const auto& entry) { return !present.contains(entry.first); });

    for (const auto& window : windows) {
        const auto number = window.number;
        // Tracked and ignored numbers are skipped; a window waiting for a retry is in neither set,
        // so it is inspected again.
        if (tracked_.contains(number) || ignored_.contains(number)) continue;
        // This process's own windows and those of the listed owners are never inspected.
        if (window.pid == ownPID_ || ignoredOwners().contains(window.owner)) {
            ignored_.insert(number);
            continue;
        }
        const auto bundleID = platform_->workspace->bundleIdentifier(window.pid);
        // A candidate belongs to a listed bundle, sits above layer 0, or is dialog-sized. A
        // 500×300 window at layer 0 qualifies, for example, while a 1200×800 one is ignored for
        // good.
        if ((bundleID && bundleIdentifiers_.contains(*bundleID)) || window.layer > 0 || isDialogSized(window.frame)) {
            inspect(window);
        } else {
            ignored_.insert(number);
        }
    }
    if (wasIdle != tracked_.empty()) schedulePoll();
}

std::vector<AXDialogWatcher::WindowInfo> AXDialogWatcher::onScreenWindows() {
    return onScreenWindows(*Platform::shared());
}

// An unreadable answer yields an empty list, and malformed entries are skipped one by one.
std::vector<AXDialogWatcher::WindowInfo> AXDialogWatcher::onScreenWindows(const Platform& platform) {
    const auto answer = platform.windows->copyWindowInfo(WindowList::onScreenOnly | WindowList::excludeDesktopElements,
                                                         WindowList::nullWindow);
    const auto list = dictionaries(answer);
    std::vector<WindowInfo> windows;
    if (!list) return windows;
    for (const auto* dictionary : *list) {
        if (auto window = windowInfo(*dictionary)) windows.push_back(std::move(*window));
    }
    return windows;
}

std::optional<Rect> AXDialogWatcher::bounds(int64_t window) { return bounds(*Platform::shared(), window); }

std::optional<Rect> AXDialogWatcher::bounds(const Platform& platform, int64_t window) {
    // The platform call takes a 32-bit unsigned window number, so a negative or larger number
    // counts as unknown rather than being truncated.
    if (window < 0 || window > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    const auto answer = platform.windows->copyWindowInfo(WindowList::includingWindow, static_cast<uint32_t>(window));
    const auto list = dictionaries(answer);
    // Only the first dictionary is read; an empty answer means the window is unknown.
    if (!list || list->empty()) return std::nullopt;
    return boundsOf(*list->front());
}

// System-log lines carry the product's identifier as subsystem and the watcher's category.
void AXDialogWatcher::logSystem(SystemLogger::Level level, const std::string& message) const {
    platform_->systemLog->log(VeyraMac::bundleIdentifier, kCategory, level, message);
}

}  // namespace veyra

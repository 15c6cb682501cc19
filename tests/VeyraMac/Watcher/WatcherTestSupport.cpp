#include "WatcherTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "VeyraCore/Support/AppLog.hpp"

namespace veyra::test {

WatcherRig::WatcherRig() {
    platform->windows = windows_;
    platform->accessibility = accessibility;
    platform->accessibilityTrust = trust;
    platform->mainRunLoop = runLoop;
    platform->systemLog = systemLog;
    platform->workspace = workspace;
    platform->processes = processes;
    platform->now = [] { return Date(); };
    updateSecurity();
}

void WatcherRig::makePlatformCode(int32_t pid) {
    platformProcesses_.insert(pid);
    updateSecurity();
}

void WatcherRig::sign(const std::string& path, const std::string& leafCertificate) {
    leaves_[path] = leafCertificate;
    updateSecurity();
}

void WatcherRig::updateSecurity() {
    JSONValue::Object pids;
    for (const auto pid : platformProcesses_) pids[std::to_string(pid)] = JSONValue::object({{"anchorApple", 0}});
    JSONValue::Object paths;
    for (const auto& [path, leaf] : leaves_) {
        const auto certificates = JSONValue::array({JSONValue::object({{"$certificate", leaf}})});
        paths[path] = JSONValue::object(
            {{"signing", JSONValue::object({{"6", JSONValue::object({{"info", JSONValue::object(
                                                                                 {{"kSecCodeInfoCertificates", certificates}})}})}})}});
    }
    platform->security = std::make_shared<FakeSecurityFramework>(
        JSONValue::object({{"pids", JSONValue(std::move(pids))}, {"paths", JSONValue(std::move(paths))}}));
}

std::unique_ptr<AXDialogWatcher> WatcherRig::watcher(double pollInterval, std::set<std::string> bundleIdentifiers) {
    return std::make_unique<AXDialogWatcher>(platform, std::move(bundleIdentifiers), pollInterval);
}

void WatcherRig::systemProcess(int32_t pid, const std::string& bundleID) {
    workspace->bundleIdentifiers[pid] = bundleID;
    makePlatformCode(pid);
}

AXElement WatcherRig::showDialog(int64_t number, int32_t pid, const std::string& owner, Rect frame,
                                 const std::vector<std::string>& texts, const std::vector<std::string>& buttons,
                                 int64_t layer) {
    auto window = accessibility->dialog(frame, texts, buttons);
    accessibility->setWindows(pid, {window});
    auto screen = windows_->screen && windows_->screen->ifArray() ? *windows_->screen->ifArray() : JSONValue::Array{};
    screen.push_back(windowDictionary(number, pid, owner, frame, layer));
    windows_->show(std::move(screen));
    return window;
}

std::vector<DialogEvent> WatcherRig::events(AXDialogWatcher& watcher) {
    std::vector<DialogEvent> result;
    while (auto event = watcher.events().tryPop()) result.push_back(std::move(*event));
    seen.insert(seen.end(), result.begin(), result.end());
    return result;
}

long long WatcherRig::interval() const {
    const auto active = runLoop->active();
    if (active.size() != 1) return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(active.front()->interval).count();
}

WatcherLog::WatcherLog() {
    static std::atomic<int> count{0};
    marker_ = "mark " + std::to_string(++count);
    AppLog::shared().error("watcher-test", marker_);
}

std::vector<std::string> WatcherLog::lines() const {
    const auto all = AppLog::shared().recentLines(AppLog::recentLimit);
    std::size_t start = 0;
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (all[index].ends_with("[watcher-test] " + marker_)) start = index + 1;
    }
    std::vector<std::string> result;
    for (std::size_t index = start; index < all.size(); ++index) {
        // "yyyy-MM-dd HH:mm:ss.SSS LEVEL [watcher] message"
        const auto& line = all[index];
        if (line.compare(30, 10, "[watcher] ") != 0) continue;
        auto level = line.substr(24, 5);
        while (!level.empty() && level.back() == ' ') level.pop_back();
        result.push_back(level + " " + line.substr(40));
    }
    return result;
}

const DialogInstance& appeared(const DialogEvent& event) {
    static const DialogInstance none;
    const auto* found = event.as<DialogEvent::Appeared>();
    EXPECT_NE(found, nullptr) << "not an appeared event";
    return found == nullptr ? none : found->dialog;
}

}  // namespace veyra::test

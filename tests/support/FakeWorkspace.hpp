#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra::test {

// Running and installed applications fixed by the test, recording every open request. An open request's
// completion is kept for the test to call, as the system would later.
class FakeWorkspace : public Workspace {
public:
    struct OpenRequest {
        std::vector<std::string> files;
        std::string application;
        bool activates = false;
        std::optional<EngineChoice> agent{};
        OpenCompletion completion;
    };

    std::vector<RunningApplication> runningApplications() const override { return running; }

    std::optional<std::string> bundleIdentifier(int32_t pid) const override {
        const auto found = bundleIdentifiers.find(pid);
        return found == bundleIdentifiers.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override {
        const auto found = applications.find(bundleIdentifier);
        return found == applications.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    void openFiles(const std::vector<std::string>& files, const std::string& application,
                   const OpenConfiguration& configuration, OpenCompletion completion) override {
        std::lock_guard hold(lock_);
        openRequests.push_back(
            {files, application, configuration.activates, configuration.agent, std::move(completion)});
    }

    bool openURL(const std::string& url) override {
        std::lock_guard hold(lock_);
        openedURLs.push_back(url);
        return acceptsURLs;
    }

    std::vector<RunningApplication> running;  // the running applications, in the workspace's order
    std::map<int32_t, std::string> bundleIdentifiers;
    std::map<std::string, std::string> applications;  // application paths by bundle identifier
    std::vector<OpenRequest> openRequests;
    std::vector<std::string> openedURLs;
    bool acceptsURLs = true;

private:
    std::mutex lock_;
};

}  // namespace veyra::test

#include "VeyraMac/Platform/Platform.hpp"

#include <mutex>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraMac/Platform/MacApplicationFinder.hpp"
#include "VeyraMac/Platform/MacProcessInspector.hpp"

namespace veyra {
namespace {

std::mutex sharedLock;
std::shared_ptr<const Platform> sharedInstance;

}  // namespace

std::shared_ptr<Platform> Platform::makeLinux(const std::string& home) {
    auto platform = std::make_shared<Platform>();
    platform->home = home;
    platform->processes = std::make_shared<MacProcessInspector>();
    platform->applications = std::make_shared<MacApplicationFinder>(home, platform->tools);
    return platform;
}

std::shared_ptr<Platform> Platform::makeLinux() { return makeLinux(DefaultPaths::currentHomeDirectory()); }

std::shared_ptr<const Platform> Platform::shared() {
    std::lock_guard lock(sharedLock);
    if (!sharedInstance) sharedInstance = makeLinux();
    return sharedInstance;
}

void Platform::setShared(std::shared_ptr<const Platform> platform) {
    std::lock_guard lock(sharedLock);
    sharedInstance = std::move(platform);
}

}  // namespace veyra

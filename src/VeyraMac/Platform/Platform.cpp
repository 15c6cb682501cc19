#include "VeyraMac/Platform/Platform.hpp"

#include <mutex>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraMac/Platform/LinuxAccessibility.hpp"
#include "VeyraMac/Platform/LinuxAccessibilityTrust.hpp"
#include "VeyraMac/Platform/LinuxExtendedAttributes.hpp"
#include "VeyraMac/Platform/LinuxLanguageModel.hpp"
#include "VeyraMac/Platform/LinuxRunLoop.hpp"
#include "VeyraMac/Platform/LinuxSecurityFramework.hpp"
#include "VeyraMac/Platform/LinuxSystemLogger.hpp"
#include "VeyraMac/Platform/LinuxUserDefaults.hpp"
#include "VeyraMac/Platform/LinuxWindowList.hpp"
#include "VeyraMac/Platform/LinuxWorkspace.hpp"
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
    platform->workspace = std::make_shared<LinuxWorkspace>();
    platform->processes = std::make_shared<MacProcessInspector>(ProcFileSystem(), platform->workspace);
    platform->applications = std::make_shared<MacApplicationFinder>(home, platform->tools);
    platform->attributes = std::make_shared<LinuxExtendedAttributes>();
    platform->files = std::make_shared<LinuxFileAccess>();
    platform->security = std::make_shared<LinuxSecurityFramework>();
    platform->signatures = std::make_shared<SignatureCache>(platform->security);
    platform->windows = std::make_shared<LinuxWindowList>();
    platform->accessibilityTrust = std::make_shared<LinuxAccessibilityTrust>();
    platform->accessibility = std::make_shared<LinuxAccessibility>();
    platform->mainRunLoop = std::make_shared<LinuxRunLoop>();  // the calling thread's: `main`'s
    platform->systemLog = std::make_shared<LinuxSystemLogger>();
    // No bundle on Linux, so no bundle identifier; the defaults lie in the data folder.
    platform->defaults = std::make_shared<LinuxUserDefaults>(
        DefaultPaths::inHome("Veyra", home).applicationSupport() / "defaults.json");
    platform->languageModel = std::make_shared<LinuxLanguageModel>();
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

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Platform/ApplicationFinder.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Accessibility.hpp"
#include "VeyraMac/Platform/AccessibilityTrust.hpp"
#include "VeyraMac/Platform/ExtendedAttributes.hpp"
#include "VeyraMac/Platform/FileAccess.hpp"
#include "VeyraMac/Platform/LanguageModel.hpp"
#include "VeyraMac/Platform/RunLoop.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"
#include "VeyraMac/Platform/SignatureCache.hpp"
#include "VeyraMac/Platform/SystemLogger.hpp"
#include "VeyraMac/Platform/SystemTools.hpp"
#include "VeyraMac/Platform/UserDefaults.hpp"
#include "VeyraMac/Platform/WindowList.hpp"
#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra {

// Everything through which the system reaches the operating system, in one plain holder passed by shared
// reference: each seam is a small abstract class of its own, with the home folder and the clock beside them.
// Each program's `main` builds the Linux instance (`makeLinux`) and installs it as the process-wide one; tests
// build theirs from fakes (tests/support/FakePlatform). Code that reaches the operating system takes a Platform,
// never a seam of its own making; operations that must keep a static signature forward to an overload taking
// `Platform::shared()`. A new seam of the platform layer joins as one more `std::shared_ptr` field.
struct Platform {
    std::shared_ptr<ProcessInspector> processes;     // the running processes and their parent chains
    std::shared_ptr<ApplicationFinder> applications;  // installed applications by name
    std::shared_ptr<ExtendedAttributes> attributes;   // extended attributes of files
    std::shared_ptr<FileAccess> files;                // folders and files another program writes (launch folders)
    SystemTools tools;                                // the operating system's command-line tools
    std::shared_ptr<SecurityFramework> security;      // code signatures, running code, keychain items
    std::shared_ptr<SignatureCache> signatures;       // the one cache of signatures read through `security`
    std::shared_ptr<Workspace> workspace;             // running and installed applications; opening files, URLs
    std::shared_ptr<WindowList> windows;              // the window server's list of windows
    std::shared_ptr<AccessibilityTrust> accessibilityTrust;  // whether other programs' windows may be read
    std::shared_ptr<Accessibility> accessibility;     // other programs' interface elements
    std::shared_ptr<RunLoop> mainRunLoop;             // the main thread's run loop and its timers
    std::shared_ptr<SystemLogger> systemLog;          // the operating system's log
    std::shared_ptr<UserDefaults> defaults;           // the values remembered for this program between runs
    std::optional<std::string> mainBundleIdentifier;  // this program's bundle identifier; none for a bare program
    std::shared_ptr<LanguageModel> languageModel;     // the on-device language model
    std::string home;                                 // the user's home folder
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };

    // The shipped Linux instance for the user whose home folder is `home`: the processes of /proc, the
    // application folders below that home and Spotlight from the shipped tool table, and the system clock.
    static std::shared_ptr<Platform> makeLinux(const std::string& home);
    // The same for the current user (`DefaultPaths::currentHomeDirectory`).
    static std::shared_ptr<Platform> makeLinux();

    // The process-wide instance: the one `main` installed, else a Linux instance for the current user made on
    // first use. Thread-safe.
    static std::shared_ptr<const Platform> shared();
    // Installs the process-wide instance; null brings back the one made on first use.
    static void setShared(std::shared_ptr<const Platform> platform);
};

}  // namespace veyra

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Models/DialogOrigin.hpp"
#include "VeyraCore/Models/Rect.hpp"
#include "VeyraCore/Parsing/PromptParser.hpp"
#include "VeyraCore/Platform/DialogWatcher.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Platform/SignatureInfo.hpp"
#include "VeyraMac/Watcher/WatcherError.hpp"

namespace veyra {

// Finds permission dialogs on screen through the window list and the accessibility interface. It polls the
// on-screen windows on the main run loop, takes a closer look at each new window that could be a dialog, announces
// those whose text reads like a permission prompt (or that a system dialog process draws), follows them while
// they move and reports when they close. A dialog drawn by any other program is announced as well, with an
// unverified origin that names the program, its path and its signer.
//
// Confined to the main thread: `start`, `stop` and the destructor are called there, and the timer fires there.
// `events` and `isAuthorized` may be used from any thread.
class AXDialogWatcher : public DialogWatcher {
public:
    // One on-screen window as the window list reports it.
    struct WindowInfo {
        int64_t number = 0;    // the window number
        int32_t pid = 0;       // the owning process
        std::string owner{};   // the owning application's name; empty when the list gives none
        int64_t layer = 0;     // the window layer; 0 when the list gives none
        Rect frame{};          // global screen coordinates: origin at the top left of the main display, y downwards
        friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
    };

    // Windows of these owners are never inspected.
    static const std::set<std::string>& ignoredOwners();
    // Lower-case phrases that mark a request for a password or a keychain rather than a permission dialog.
    static const std::vector<std::string>& authenticationWords();

    // While a dialog is tracked the window list is read at least this often (seconds).
    static constexpr double trackingInterval = 0.05;
    // How long one accessibility request may wait for the program it asks (seconds).
    static constexpr float messagingTimeout = 0.5F;

    // `bundleIdentifiers` names the system processes that draw permission dialogs; `pollInterval` is the interval
    // in seconds between looks at the window list while no dialog is tracked (one that is not a finite positive
    // number counts as `trackingInterval`). Not started. The first form uses the process-wide platform.
    AXDialogWatcher(std::set<std::string> bundleIdentifiers, double pollInterval);
    AXDialogWatcher(std::shared_ptr<const Platform> platform, std::set<std::string> bundleIdentifiers,
                    double pollInterval);
    ~AXDialogWatcher() override;
    AXDialogWatcher(const AXDialogWatcher&) = delete;
    AXDialogWatcher& operator=(const AXDialogWatcher&) = delete;

    // The dialogs' events; never ended by the watcher, not even by `stop`.
    Channel<DialogEvent>& events() override { return events_; }
    // Whether this process may use the accessibility interface.
    bool isAuthorized() const override;
    // Begins watching: the windows already on screen are left alone (but for those of system dialog processes),
    // and the window list is read at every firing of a timer on the main run loop, the first one interval from now.
    // Does nothing when already started. Throws `WatcherError::notAuthorized()` when not trusted, and refuses
    // (throws `Error`) when called from another thread than the main run loop's; nothing changes then.
    void start() override;
    // Ends watching and reports every tracked dialog closed. Windows ignored so far stay ignored.
    void stop() override;

    // The current on-screen windows without desktop elements, front to back; empty when the list cannot be read.
    static std::vector<WindowInfo> onScreenWindows();
    static std::vector<WindowInfo> onScreenWindows(const Platform& platform);
    // The frame of one window by its number; nothing when it is unknown or its bounds are incomplete.
    static std::optional<Rect> bounds(int64_t window);
    static std::optional<Rect> bounds(const Platform& platform, int64_t window);

    // A text dump of an element's subtree for the debug log: one line per node, indented two spaces per level,
    // with the non-empty role, subrole, identifier, description, title, value and help, each cut to 80 characters
    // and made printable. At most 200 nodes in ten levels.
    static std::string describeTree(Accessibility& accessibility, const AXElement& element);
    // `system` with the bundle identifier when `isSystem` and there is one; else `unverified`.
    static DialogOrigin origin(bool isSystem, const std::optional<std::string>& bundleID, const std::string& owner,
                               const std::optional<std::string>& path, const std::optional<std::string>& signer);
    // Platform code whose bundle identifier is one of `known`.
    static bool isSystemDialogProcess(bool isPlatform, const std::optional<std::string>& bundleID,
                                      const std::set<std::string>& known);
    // A short text naming the signer: "Apple", "ad-hoc signature, no publisher", "unsigned", else the leaf
    // certificate's summary or the kind's raw value.
    static std::string signerSummary(const SignatureInfo& signature);
    // Whether any text contains an authentication phrase, letter case aside.
    static bool looksLikeAuthentication(const std::vector<std::string>& texts);

private:
    struct Tracked {
        std::string id;  // "pid-number"
        int32_t pid;
        Rect frame;      // as last reported
    };
    // Who owns a window's process: its bundle identifier and whether it is a system dialog process.
    struct Owner {
        std::optional<std::string> bundleID;
        bool isSystem = false;
    };

    // The value truncated toward zero, held at the ends of the range; 0 for a value that is not a number.
    static int64_t truncated(double value);

    double idleInterval() const;
    void schedulePoll();
    void poll();
    void inspect(const WindowInfo& window);
    void emit(const WindowInfo& window, const Owner& owner, std::string title, std::optional<std::string> body,
              std::vector<std::string> buttons, Date started);
    Owner owner(int32_t pid) const;
    DialogOrigin origin(const WindowInfo& window, const Owner& owner) const;
    AXElement axWindow(int32_t pid, const Rect& frame);
    std::pair<std::vector<std::string>, std::vector<std::string>> textsAndButtons(const AXElement& element);
    void logSystem(SystemLogger::Level level, const std::string& message) const;

    std::shared_ptr<const Platform> platform_;
    Channel<DialogEvent> events_;
    std::set<std::string> bundleIdentifiers_;
    double pollInterval_;
    PromptParser parser_;
    std::map<int64_t, Tracked> tracked_;
    std::set<int64_t> ignored_;
    std::shared_ptr<RunLoopTimer> pollTimer_;
    bool started_ = false;
    int32_t ownPID_;
    std::map<int64_t, int> retries_;
    std::set<int32_t> noWindowList_;
    // The timer's way back to the watcher; it holds this weakly, so a firing after the watcher is gone does nothing.
    std::shared_ptr<AXDialogWatcher*> self_;
};

}  // namespace veyra

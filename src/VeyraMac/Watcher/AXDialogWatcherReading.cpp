// The closer look at one new window: its accessibility element, its texts and buttons, whether it reads like a
// permission dialog, and who drew it.

#include <cmath>
#include <limits>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"
#include "VeyraMac/Platform/ProcessTrust.hpp"
#include "VeyraMac/Watcher/AXDialogWatcher.hpp"

namespace veyra {
namespace {

constexpr const char* kCategory = "watcher";
// How many ticks a window may stay unreadable: the seventh miss ends the retries.
constexpr int kMissesBeforeGivingUp = 7;
// The deepest level of the accessibility tree that is read, with the window at level 0, so ten
// levels, 0 to 9.
constexpr int kDeepestLevel = 9;
// The most nodes `collect` visits in one window; the debug dump has its own, smaller budget.
constexpr int kCollectorBudget = 300;
constexpr int kDumpBudget = 200;
// The most parent steps taken from a hit-tested element towards its window.
constexpr int kClimbSteps = 12;
// How many points an accessibility frame may differ from the window list's frame and still count
// as the same window.
constexpr double kFrameSlack = 6;

// An outside text cut to its first `count` user-perceived characters, then made printable.
std::string shown(std::string_view text, std::size_t count) { return printable(prefixGraphemes(text, count)); }

// A failed request or any value other than a string gives nothing.
std::optional<std::string> stringValue(const AXReply& reply) {
    if (!reply.succeeded()) return std::nullopt;
    if (const auto* text = reply.value.as<std::string>()) return *text;
    return std::nullopt;
}

// A failure or any value other than an element gives a null element, which tests false.
AXElement elementValue(const AXReply& reply) {
    if (!reply.succeeded()) return nullptr;
    if (const auto* element = reply.value.as<AXElement>()) return *element;
    return nullptr;
}

// A list whose every item is an element; nothing for a failed request, no value, or a list of anything else.
std::optional<std::vector<AXElement>> elementList(const AXReply& reply) {
    if (!reply.succeeded()) return std::nullopt;
    const auto* list = reply.value.as<AXValue::List>();
    if (list == nullptr) return std::nullopt;
    std::vector<AXElement> elements;
    elements.reserve(list->size());
    for (const auto& item : *list) {
        const auto* element = item.as<AXElement>();
        // A null element in the list also rejects the whole list.
        if (element == nullptr || !*element) return std::nullopt;
        elements.push_back(*element);
    }
    return elements;
}

std::optional<std::string> attribute(Accessibility& accessibility, std::string_view name, const AXElement& element) {
    return stringValue(accessibility.attribute(element, name));
}

std::vector<AXElement> children(Accessibility& accessibility, const AXElement& element) {
    // A failed or malformed child list reads as no children, so the walk simply stops at that
    // node.
    return elementList(accessibility.attribute(element, "AXChildren")).value_or(std::vector<AXElement>{});
}

// Position and size take two separate requests. Either failing gives no frame, and the size is not
// requested when the position fails.
std::optional<Rect> axFrame(Accessibility& accessibility, const AXElement& element) {
    const auto position = accessibility.attribute(element, "AXPosition");
    const auto* point = position.succeeded() ? position.value.as<AXPoint>() : nullptr;
    if (point == nullptr) return std::nullopt;
    const auto size = accessibility.attribute(element, "AXSize");
    const auto* extent = size.succeeded() ? size.value.as<AXSize>() : nullptr;
    if (extent == nullptr) return std::nullopt;
    return Rect{point->x, point->y, extent->width, extent->height};
}

// A screen coordinate in single precision; beyond its range it is an infinity, as the conversion would give.
float single(double value) {
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// A depth-first walk that gathers static texts' values and buttons' titles in tree order. `budget`
// is shared across the recursion, so at most 300 nodes are visited however wide the tree is. Texts
// and buttons are treated as leaves, and images are not descended into.
void collect(Accessibility& accessibility, const AXElement& element, int depth, int& budget,
             std::vector<std::string>& texts, std::vector<std::string>& buttons) {
    if (depth > kDeepestLevel || budget <= 0) return;
    --budget;
    const auto role = attribute(accessibility, "AXRole", element);
    if (role == "AXStaticText") {
        if (auto value = attribute(accessibility, "AXValue", element); value && !value->empty()) {
            texts.push_back(std::move(*value));
        }
        return;
    }
    if (role == "AXButton") {
        if (auto title = attribute(accessibility, "AXTitle", element); title && !title->empty()) {
            buttons.push_back(std::move(*title));
        }
        return;
    }
    if (role == "AXImage" || depth == kDeepestLevel) return;  // below the deepest level nothing is visited
    for (const auto& child : children(accessibility, element)) {
        collect(accessibility, child, depth + 1, budget, texts, buttons);
    }
}

// The same bounded walk as `collect`, but it records every visited node as a line indented two
// spaces per level, so a node at level 2 starts with four spaces.
void describe(Accessibility& accessibility, const AXElement& element, int depth, int& budget,
              std::vector<std::string>& lines) {
    if (depth > kDeepestLevel || budget <= 0) return;
    --budget;
    static const char* const shownNames[] = {"AXRole",  "AXSubrole", "AXIdentifier", "AXDescription",
                                             "AXTitle", "AXValue",   "AXHelp"};
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    bool first = true;
    for (const char* name : shownNames) {
        const auto value = attribute(accessibility, name, element);
        if (!value || value->empty()) continue;
        if (!first) line += ' ';
        first = false;
        // Drops the two-letter prefix, so `AXRole` is written as `Role=`.
        line += std::string_view(name).substr(2);
        line += '=';
        line += shown(*value, 80);
    }
    lines.push_back(std::move(line));
    if (depth == kDeepestLevel) return;
    for (const auto& child : children(accessibility, element)) describe(accessibility, child, depth + 1, budget, lines);
}

}  // namespace

// `looksLikeAuthentication` searches lower-cased text, so each phrase must stay in lower case.
const std::vector<std::string>& AXDialogWatcher::authenticationWords() {
    static const std::vector<std::string> words = {
        "password",     "keychain",  "touch id",   "wants to make changes", "wants to access key",
        "סיסמה",        "מחזיק המפתחות", "passwort", "schlüsselbund",         "mot de passe",
        "trousseau",    "contraseña", "llavero",   "пароль"};
    return words;
}

bool AXDialogWatcher::looksLikeAuthentication(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
        // Each text is lower-cased as a whole and searched for every phrase as a substring; the
        // first hit ends the search, and an empty list gives false.
        const auto lower = lowercased(text);
        for (const auto& word : authenticationWords()) {
            if (lower.find(word) != std::string::npos) return true;
        }
    }
    return false;
}

// Apple, ad-hoc and unsigned have fixed texts; developer ID, App Store and unknown signers fall
// through to the leaf certificate's summary, or to the kind's raw value when there is none.
std::string AXDialogWatcher::signerSummary(const SignatureInfo& signature) {
    switch (signature.kind) {
        case SignerKind::apple: return "Apple";
        case SignerKind::adhoc: return "ad-hoc signature, no publisher";
        case SignerKind::unsigned_: return "unsigned";
        case SignerKind::developerID:
        case SignerKind::appStore:
        case SignerKind::unknown: break;
    }
    return signature.leafSummary ? *signature.leafSummary : rawValue(signature.kind);
}

DialogOrigin AXDialogWatcher::origin(bool isSystem, const std::optional<std::string>& bundleID,
                                     const std::string& owner, const std::optional<std::string>& path,
                                     const std::optional<std::string>& signer) {
    // A system origin needs both the flag and an identifier; a system flag without an identifier
    // still yields an unverified origin.
    if (isSystem && bundleID) return DialogOrigin::system(*bundleID);
    return DialogOrigin::unverified(owner, path, signer);
}

bool AXDialogWatcher::isSystemDialogProcess(bool isPlatform, const std::optional<std::string>& bundleID,
                                            const std::set<std::string>& known) {
    return isPlatform && bundleID && known.contains(*bundleID);
}

std::string AXDialogWatcher::describeTree(Accessibility& accessibility, const AXElement& element) {
    std::vector<std::string> lines;
    int budget = kDumpBudget;
    describe(accessibility, element, 0, budget, lines);
    return joined(lines, "\n");
}

AXDialogWatcher::Owner AXDialogWatcher::owner(int32_t pid) const {
    Owner owner;
    try {
        // Any exception from the lookup or the trust test leaves `isSystem` false, while a bundle
        // identifier read before the failure is kept.
        owner.bundleID = platform_->workspace->bundleIdentifier(pid);
        // The platform-code test is the costly one: asked last, only for an identifier that could qualify.
        const bool candidate = owner.bundleID && bundleIdentifiers_.contains(*owner.bundleID);
        // `candidate` short-circuits, so the platform-process test runs only for a listed
        // identifier; the result still requires all three conditions.
        owner.isSystem = isSystemDialogProcess(candidate && ProcessTrust::isApplePlatformProcess(*platform_, pid),
                                               owner.bundleID, bundleIdentifiers_);
    } catch (...) {
        owner.isSystem = false;  // a process that cannot be told apart is not a system dialog process
    }
    return owner;
}

DialogOrigin AXDialogWatcher::origin(const WindowInfo& window, const Owner& owner) const {
    // A system dialog process is named by its bundle identifier alone; for any other owner, the
    // executable path and signer are read to describe who drew the window.
    if (owner.isSystem) return origin(true, owner.bundleID, window.owner, std::nullopt, std::nullopt);
    std::optional<std::string> path;
    std::optional<std::string> signer;
    try {
        path = ProcessTrust::executablePath(*platform_, window.pid);
        // An empty path counts as none, so no signature is inspected for it.
        if (path && path->empty()) path.reset();
        if (path) signer = signerSummary(CodeSignature::inspectNow(*platform_, *path));
    } catch (...) {
        // What could be read stays; the rest is unknown.
    }
    return origin(false, owner.bundleID, window.owner, path, signer);
}

// When the window's element is found, the first text the parser accepts becomes the title and the
// text after it becomes the body. If no text matches, a system dialog that does not read like
// authentication is still emitted with its first two texts; any other window is ignored. When no
// element is found, the miss is counted and the window is tried again at later ticks until the
// seventh miss.
void AXDialogWatcher::inspect(const WindowInfo& window) {
    // The start time lets `emit` log how long the window took to read.
    const Date started = platform_->now();
    const auto number = std::to_string(window.number);
    const auto who = owner(window.pid);
    const auto element = axWindow(window.pid, window.frame);

    if (element) {
        // A readable window forgets its earlier misses.
        retries_.erase(window.number);
        auto [texts, buttons] = textsAndButtons(element);
        // The tree dump is built only at debug level, because it makes further requests for up to
        // 200 nodes.
        if (AppLog::shared().minimumLevel() == LogLevel::debug) {
            AppLog::shared().debug(kCategory, "window " + number + " of " + printable(window.owner) + " structure:\n" +
                                                  describeTree(*platform_->accessibility, element));
        }
        for (std::size_t index = 0; index < texts.size(); ++index) {
            if (!parser_.parse(texts[index])) continue;
            // For example, with texts "A", "B wants access" and "detail", where only the second
            // matches, the title is "B wants access" and the body is "detail"; a matching last
            // text has no body.
            auto body = index + 1 < texts.size() ? std::optional<std::string>(texts[index + 1]) : std::nullopt;
            emit(window, who, texts[index], std::move(body), std::move(buttons), started);
            return;
        }
        logSystem(SystemLogger::Level::info, "window " + number + " of " + printable(window.owner) + ": " +
                                                 std::to_string(texts.size()) + " texts, " +
                                                 std::to_string(buttons.size()) +
                                                 " buttons, no prompt pattern matched: " +
                                                 printable(joined(texts, " | ")));
        // A system dialog whose text matched no pattern is still announced, so that it is not
        // lost, unless it asks for a password or a keychain.
        if (who.isSystem && !looksLikeAuthentication(texts)) {
            AppLog::shared().warn(kCategory, "window of " + printable(window.owner) +
                                                 " had no recognizable prompt text (" + std::to_string(texts.size()) +
                                                 " texts): " + shown(joined(texts, " | "), 200));
            auto title = texts.empty() ? std::string() : texts[0];
            auto body = texts.size() >= 2 ? std::optional<std::string>(texts[1]) : std::nullopt;
            emit(window, who, std::move(title), std::move(body), std::move(buttons), started);
        } else if (who.isSystem) {
            // Reached only when some text matched an authentication phrase, so `texts` is not
            // empty here.
            AppLog::shared().info(kCategory, "window of " + printable(window.owner) +
                                                 " is an authentication dialog, not a permission prompt; ignored: " +
                                                 shown(texts.front(), 120));
            ignored_.insert(window.number);
        } else {
            // A window from any other process with no matching text is ignored for good.
            ignored_.insert(window.number);
        }
        return;
    }

    // Counts this tick's miss; for a system window, only the first miss is logged.
    const int misses = ++retries_[window.number];
    if (misses == 1 && who.isSystem) {
        AppLog::shared().info(kCategory,
                              "window " + number + " of " + printable(window.owner) + " not readable yet; retrying");
    }
    // With seven misses allowed, a window is looked at on seven ticks, and the last of them gives
    // up.
    if (misses < kMissesBeforeGivingUp) return;  // looked at again at the next tick
    retries_.erase(window.number);
    logSystem(SystemLogger::Level::info, "window " + number + " of " + printable(window.owner) + " (layer " +
                                             std::to_string(window.layer) + ") exposes no AX window");
    AppLog::shared().warn(kCategory, "window " + number + " of " + printable(window.owner) + " (layer " +
                                         std::to_string(window.layer) + ", " +
                                         std::to_string(truncated(window.frame.width)) + "×" +
                                         std::to_string(truncated(window.frame.height)) + ") exposes no AX window");
    // A system dialog that cannot be read is still reported; anything else is left alone.
    if (who.isSystem) {
        // Emitted with no title, body or buttons, so consumers still learn of a system dialog that
        // could not be read.
        emit(window, who, "", std::nullopt, {}, started);
    } else {
        ignored_.insert(window.number);
    }
}

void AXDialogWatcher::emit(const WindowInfo& window, const Owner& owner, std::string title,
                           std::optional<std::string> body, std::vector<std::string> buttons, Date started) {
    // Joins the pid and the window number, so pid 412 and window 88 give "412-88"; `poll` and
    // `stop` report closes with this id.
    const auto id = std::to_string(window.pid) + "-" + std::to_string(window.number);
    // Tracking begins before the event is pushed, so the next poll follows this window's moves and
    // its close.
    tracked_[window.number] = Tracked{id, window.pid, window.frame};
    auto from = origin(window, owner);
    // Clamped at zero, so a clock that steps back gives 0 ms rather than a negative time.
    const auto milliseconds = std::to_string(std::max(0LL, millisecondsBetween(started, platform_->now())));
    const auto pid = std::to_string(window.pid);
    const auto number = std::to_string(window.number);

    logSystem(SystemLogger::Level::info, "prompt in " + printable(window.owner) + " (pid " + pid + ") read in " +
                                             milliseconds + " ms: " + printable(title));
    AppLog::shared().info(kCategory, "prompt in " + printable(window.owner) + " (pid " + pid + ", window " + number +
                                         ", layer " + std::to_string(window.layer) + ") read in " + milliseconds +
                                         " ms: " + (title.empty() ? std::string("(no text)") : printable(title)));
    // A prompt-like dialog drawn by a process other than a system dialog process is logged as a
    // warning.
    if (const auto* unverified = from.as<DialogOrigin::Unverified>()) {
        AppLog::shared().warn(kCategory, "window " + number + " reads like a permission prompt but was drawn by " +
                                             printable(window.owner) + " (pid " + pid + ", " +
                                             (unverified->path ? printable(*unverified->path) : "no path") +
                                             ", signer " +
                                             (unverified->signer ? printable(*unverified->signer) : "unknown") +
                                             "), not by a system dialog process");
    }
    events_.push(DialogEvent::appeared(DialogInstance{
        .id = id,
        .pid = window.pid,
        .frame = window.frame,
        .title = std::move(title),
        .body = std::move(body),
        .buttons = std::move(buttons),
        .nativeWindowID = window.number,
        .origin = std::move(from),
    }));
}

// Three tries, in order: the application's window list matched by frame, then its focused or main
// window, then hit-testing inside the frame and climbing up to a window. A null element means none
// was found.
AXElement AXDialogWatcher::axWindow(int32_t pid, const Rect& frame) {
    auto& accessibility = *platform_->accessibility;
    const auto application = accessibility.application(pid);
    // Each application element gets the same bound on how long a request may wait.
    accessibility.setMessagingTimeout(application, messagingTimeout);

    // A pid whose window list failed once is not asked again, and its focused and main windows are
    // skipped too, so it goes straight to hit-testing.
    if (!noWindowList_.contains(pid)) {
        const auto reply = accessibility.attribute(application, "AXWindows");
        if (const auto windows = elementList(reply); !windows) {
            logSystem(SystemLogger::Level::info, "pid " + std::to_string(pid) + ": AXWindows unavailable (AXError " +
                                                     std::to_string(reply.error) + ")");
            noWindowList_.insert(pid);
        } else {
            for (const auto& window : *windows) {
                const auto found = axFrame(accessibility, window);
                // Matches x, y and width within 6 points, but not height; list x 100 and element x
                // 104 match, while x 107 does not.
                if (found && std::fabs(found->x - frame.x) < kFrameSlack && std::fabs(found->y - frame.y) < kFrameSlack &&
                    std::fabs(found->width - frame.width) < kFrameSlack) {
                    return window;
                }
            }
            // A single window is taken even when its frame disagrees.
            if (windows->size() == 1) return windows->front();
            logSystem(SystemLogger::Level::info, "pid " + std::to_string(pid) + ": " + std::to_string(windows->size()) +
                                                     " AX windows, none at " + std::to_string(truncated(frame.x)) +
                                                     "," + std::to_string(truncated(frame.y)));
        }
        if (auto focused = elementValue(accessibility.attribute(application, "AXFocusedWindow"))) return focused;
        if (auto main = elementValue(accessibility.attribute(application, "AXMainWindow"))) return main;
    }

    // Hit-testing: the centre, the top middle, the bottom left.
    const auto systemWide = accessibility.systemWide();
    // For a frame at 100,200 sized 400×300, the three points are 300,350, then 300,224, then
    // 124,476.
    const std::pair<double, double> points[] = {
        {frame.x + frame.width / 2, frame.y + frame.height / 2},
        {frame.x + frame.width / 2, frame.y + 24},
        {frame.x + 24, frame.y + frame.height - 24},
    };
    AXElement current;
    for (const auto& [x, y] : points) {
        auto hit = accessibility.elementAtPosition(systemWide, single(x), single(y));
        // A hit counts only when it belongs to the window's process; hits in another process's
        // elements are skipped.
        if (hit && accessibility.pid(hit) == pid) {
            current = std::move(hit);
            break;
        }
    }
    if (!current) return nullptr;
    // Up from the hit element to its window.
    for (int step = 0; step < kClimbSteps; ++step) {
        const auto role = attribute(accessibility, "AXRole", current);
        if (role == "AXWindow" || role == "AXSheet") return current;
        if (auto window = elementValue(accessibility.attribute(current, "AXWindow"))) return window;
        auto parent = elementValue(accessibility.attribute(current, "AXParent"));
        if (!parent) return current;
        current = std::move(parent);
    }
    return current;
}

// Texts and buttons come back in tree order from one walk bounded at 300 nodes.
std::pair<std::vector<std::string>, std::vector<std::string>> AXDialogWatcher::textsAndButtons(
    const AXElement& element) {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    int budget = kCollectorBudget;
    collect(*platform_->accessibility, element, 0, budget, texts, buttons);
    return {std::move(texts), std::move(buttons)};
}

}  // namespace veyra

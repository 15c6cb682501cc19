/*
 * Classifies logged permission requests and matches them to programs. It decides whether a request
 * is a user answer and what its value means, and whether its identifiers or binary paths name a
 * program. A program is matched by bundle identifier, by path containment or by display name, all
 * ignoring letter case.
 */
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

#include "VeyraCore/Support/CaseFolding.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {
namespace {

bool isUserReason(const std::optional<int64_t>& reason) {
    // An absent reason compares unequal to both codes.
    return reason == TCCAuthEvent::Reason::userConsent || reason == TCCAuthEvent::Reason::userSet;
}

// These are exactly the values `decision` maps to denied or allowed.
bool isAnswerValue(int64_t value) { return value == 0 || value == 2 || value == 3; }

// The path itself, or a path inside it.
bool isAtOrBelow(std::string_view candidate, std::string_view root) {
    // With root "/Applications/Foo.app", "/Applications/Foo.app/Contents/MacOS/Foo" matches, but
    // "/Applications/Foo.appx" does not.
    return candidate.starts_with(root) && (candidate.size() == root.size() || candidate[root.size()] == '/');
}

}  // namespace

bool TCCAuthEvent::isUserAnswer() const {
    if (!authValue) return false;
    // A value is required even when the reason is a user code.
    return isUserReason(authReason) || (prompted && isAnswerValue(*authValue));
}

std::optional<UserDecision> TCCAuthEvent::decision() const {
    // The optional comparison is false when the value is absent, so an absent value yields
    // nothing.
    if (authValue == 0) return UserDecision::denied;
    if (authValue == 2 || authValue == 3) return UserDecision::allowed;
    return std::nullopt;
}

bool TCCAuthEvent::names(const Subject& subject) const {
    if (subject.bundleID && !subject.bundleID->empty()) {
        for (const auto& identifier : identifiers) {
            if (equalsIgnoringCase(identifier, *subject.bundleID)) return true;
        }
    }
    // An empty root would hold every absolute path.
    std::vector<std::string_view> roots;
    if (subject.bundlePath && !subject.bundlePath->empty()) roots.emplace_back(*subject.bundlePath);
    if (!subject.path.empty()) roots.emplace_back(subject.path);
    for (const auto root : roots) {
        // Identifiers are checked against the paths too, because an identifier may itself be a
        // path.
        for (const auto* candidates : {&binaryPaths, &identifiers}) {
            for (const auto& candidate : *candidates) {
                if (isAtOrBelow(candidate, root)) return true;
            }
        }
    }
    return false;
}

bool TCCAuthEvent::names(std::string_view displayName) const {
    const auto name = lowercased(displayName);
    if (name.empty()) return false;
    // For example, the name "foo" matches "com.example.foo" through this suffix, but not
    // "com.example.barfoo".
    const auto dotted = "." + name;
    for (const auto& identifier : identifiers) {
        const auto lower = lowercased(identifier);
        // Taking the last path component lets a path-shaped identifier match by its final name.
        if (lower == name || lower.ends_with(dotted) || lastPathComponent(lower) == name) return true;
    }
    for (const auto& path : binaryPaths) {
        if (lowercased(lastPathComponent(path)) == name) return true;
    }
    return false;
}

}  // namespace veyra

#include "VeyraCore/Support/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace veyra {

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    int timeLimitSteps = 0;
};

std::optional<Regex> Regex::compile(std::string_view pattern, Options options) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    const uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    auto holder = std::make_shared<Compiled>();
    holder->pattern = std::move(compiled);
    holder->timeLimitSteps = options.timeLimitSteps;
    return Regex(std::move(holder));
}

namespace {

// The text of every group of the matcher's current match; nothing when a group's bounds cannot be read.
std::optional<RegexMatch> currentMatch(const icu::RegexMatcher& matcher, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch match;
    const int32_t count = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t group = 0; group <= count; ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        if (U_FAILURE(status)) return std::nullopt;
        if (start < 0) {
            match.groups.emplace_back(std::nullopt);
            continue;
        }
        std::string utf8;
        input.tempSubStringBetween(start, end).toUTF8String(utf8);
        match.groups.emplace_back(std::move(utf8));
    }
    return match;
}

}  // namespace

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    auto matches = search(text, 1);
    if (matches.empty()) return std::nullopt;
    return std::move(matches.front());
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const { return search(text, 0); }

std::vector<RegexMatch> Regex::search(std::string_view text, std::size_t limit) const {
    std::vector<RegexMatch> matches;
    // The matcher keeps a reference to its input: `input` is declared first so that it outlives `matcher`.
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return matches;
    if (compiled_->timeLimitSteps > 0) {
        // The matcher counts its steps from its creation across every find, so the limit bounds the whole search.
        matcher->setTimeLimit(compiled_->timeLimitSteps, status);
        if (U_FAILURE(status)) return matches;
    }
    while (limit == 0 || matches.size() < limit) {
        const bool found = matcher->find(status);
        if (U_FAILURE(status) || !found) break;  // U_REGEX_TIME_OUT ends the search like the end of the text
        auto match = currentMatch(*matcher, input);
        if (!match) break;
        matches.push_back(std::move(*match));
    }
    return matches;
}

}  // namespace veyra

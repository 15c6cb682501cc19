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

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    // The matcher keeps a reference to its input: `input` is declared first so that it outlives `matcher`.
    const auto input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    if (compiled_->timeLimitSteps > 0) {
        matcher->setTimeLimit(compiled_->timeLimitSteps, status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    const bool found = matcher->find(status);
    if (U_FAILURE(status) || !found) return std::nullopt;  // U_REGEX_TIME_OUT counts as no match

    RegexMatch match;
    const int32_t count = matcher->groupCount();
    match.groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t group = 0; group <= count; ++group) {
        const int32_t start = matcher->start(group, status);
        const int32_t end = matcher->end(group, status);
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

}  // namespace veyra

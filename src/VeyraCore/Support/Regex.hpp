#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// One match of a `Regex`: the text of each capture group, group 0 being the whole match. A group that did not take
// part in the match is absent.
struct RegexMatch {
    std::vector<std::optional<std::string>> groups;

    // Number of ranges, the whole match counting as range 0.
    std::size_t rangeCount() const { return groups.size(); }
    // The group's text when the group exists and took part; absent otherwise.
    std::optional<std::string> group(std::size_t index) const {
        return index < groups.size() ? groups[index] : std::nullopt;
    }
};

// A compiled regular expression (ICU's syntax and engine). Matching text written by other programs is bounded:
// the engine stops after `timeLimitSteps` of its work steps (ICU's own unit, in the order of milliseconds), and a
// match that hits the limit counts as no match. The limit holds for one whole search, however many matches it
// finds. A compiled expression may be used from several threads at once.
class Regex {
public:
    struct Options {
        bool caseInsensitive = false;
        int timeLimitSteps = 500;
    };

    // Nothing when the pattern does not compile.
    static std::optional<Regex> compile(std::string_view pattern, Options options);
    static std::optional<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }

    // The first match anywhere in the text; nothing when there is none or the time limit was hit.
    std::optional<RegexMatch> firstMatch(std::string_view text) const;

    // Every match in the text, left to right, each search resuming where the previous match ended (an empty match
    // moves one character on). When the time limit is hit the search ends there: the matches found before it are
    // returned and the one being sought is dropped.
    std::vector<RegexMatch> allMatches(std::string_view text) const;

private:
    struct Compiled;
    // The first `limit` matches (all of them when `limit` is 0).
    std::vector<RegexMatch> search(std::string_view text, std::size_t limit) const;

    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace veyra

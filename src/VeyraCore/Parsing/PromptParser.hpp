#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Parsing/ParsedPrompt.hpp"
#include "VeyraCore/Parsing/PromptPattern.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/Regex.hpp"

namespace veyra {

// Reads a permission dialog's title ("“Example” would like to access the camera.") into a requester name, a
// request phrase, a permission service, an optional target and a language tag, through an ordered table of
// patterns: the first pattern that matches wins. The patterns are compiled once, when the parser is made, so a
// program keeps one parser; any number of threads may use it at once.
class PromptParser {
public:
    // One row of the keyword table: a service and the lower-case keywords that name it in a request phrase.
    struct ServiceKeywords {
        PermissionService service;
        std::vector<std::string> keywords;
    };

    // Compiles every pattern; one that does not compile is kept in the list and never matches.
    explicit PromptParser(std::vector<PromptPattern> patterns);

    const std::vector<PromptPattern>& patterns() const { return patterns_; }

    // The built-in title forms, in the order they are tried.
    static const std::vector<PromptPattern>& builtinPatterns();
    // The process's one parser over the built-in title forms, made on first use.
    static const PromptParser& builtin();
    // The keyword rows, one per service except other, in the order they are tried.
    static const std::vector<ServiceKeywords>& serviceKeywords();

    // The title read by the first pattern that matches it; absent when none does. Matching ignores letter case;
    // the title's no-break spaces count as spaces and white space around it is ignored. The body is accepted for
    // the callers' convenience and never consulted.
    std::optional<ParsedPrompt> parse(std::string_view title,
                                      const std::optional<std::string>& body = std::nullopt) const;

    // The service the phrase names by keyword, rows and keywords tried in table order; other when none does.
    static PermissionService service(std::string_view phrase);

    // A prompt built from a recognised title: the title and body unchanged, the parsed requester, service, phrase,
    // target and locale, and the given time; absent when the title is not recognised.
    std::optional<PermissionPrompt> makePrompt(const std::string& title, const std::optional<std::string>& body,
                                               Date detectedAt) const;

private:
    std::vector<PromptPattern> patterns_;
    std::vector<std::optional<Regex>> compiled_;  // one per pattern, in the same order
};

}  // namespace veyra

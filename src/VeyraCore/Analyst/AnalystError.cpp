/*
 * Builds each kind of AnalystError with the description the user is shown. The raw payload is kept
 * separately as the detail, and a status other than 0 is kept only for http errors.
 */
#include "VeyraCore/Analyst/AnalystError.hpp"

#include "VeyraCore/Support/Graphemes.hpp"

namespace veyra {

AnalystError AnalystError::notConfigured(std::string detail) {
    std::string description = "analyst not configured: " + detail;
    return AnalystError(Kind::notConfigured, std::move(description), std::move(detail), 0);
}

AnalystError AnalystError::http(int64_t status, std::string body) {
    // Only the description is cut short; the detail keeps the whole body. For example, a
    // 1,000-grapheme body shows only its first 300 graphemes after "HTTP 503: ".
    std::string description = "HTTP " + std::to_string(status) + ": " + prefixGraphemes(body, 300);
    return AnalystError(Kind::http, std::move(description), std::move(body), status);
}

AnalystError AnalystError::refusal(std::optional<std::string> category) {
    std::string description = "the model declined to analyze";
    if (category) description += " (" + *category + ")";
    // With no category, the description has no parenthesis and the detail stays absent.
    return AnalystError(Kind::refusal, std::move(description), std::move(category), 0);
}

AnalystError AnalystError::invalidResponse(std::string detail) {
    std::string description = "invalid response: " + detail;
    return AnalystError(Kind::invalidResponse, std::move(description), std::move(detail), 0);
}

AnalystError AnalystError::timeout() {
    return AnalystError(Kind::timeout, "the model did not answer in time", std::nullopt, 0);
}

AnalystError AnalystError::cancelled() { return AnalystError(Kind::cancelled, "cancelled", std::nullopt, 0); }

}  // namespace veyra

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// The failures an analyst reports; description() is the text the user is shown.
class AnalystError : public Error {
public:
    enum class Kind { notConfigured, http, refusal, invalidResponse, timeout, cancelled };

    // "analyst not configured: {detail}"
    static AnalystError notConfigured(std::string detail);
    // "HTTP {status}: {the first 300 characters of body}"
    static AnalystError http(int64_t status, std::string body);
    // "the model declined to analyze", then " ({category})" when there is one
    static AnalystError refusal(std::optional<std::string> category = std::nullopt);
    // "invalid response: {detail}"
    static AnalystError invalidResponse(std::string detail);
    // "the model did not answer in time"
    static AnalystError timeout();
    // "cancelled"
    static AnalystError cancelled();

    Kind kind() const { return kind_; }
    // The payload: the detail of notConfigured and invalidResponse, the body of http, the refusal category.
    const std::optional<std::string>& detail() const { return detail_; }
    // The status of http; 0 for every other kind.
    int64_t status() const { return status_; }

    // Rate limiting (HTTP 429) and server errors (HTTP 500 and above) may be retried.
    bool isRetryable() const { return kind_ == Kind::http && (status_ == 429 || status_ >= 500); }

private:
    AnalystError(Kind kind, std::string description, std::optional<std::string> detail, int64_t status)
        : Error(std::move(description)), kind_(kind), detail_(std::move(detail)), status_(status) {}

    Kind kind_;
    std::optional<std::string> detail_;
    int64_t status_;
};

}  // namespace veyra

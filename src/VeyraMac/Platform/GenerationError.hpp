#pragma once

#include <string>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// A language model's failure to answer, with the cases its callers tell apart.
class GenerationError : public Error {
public:
    enum class Kind { exceededContextWindowSize, guardrailViolation, unsupportedLanguageOrLocale, other };

    GenerationError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace veyra

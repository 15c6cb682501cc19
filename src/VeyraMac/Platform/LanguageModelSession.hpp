#pragma once

#include <stop_token>
#include <string>

#include "VeyraMac/Platform/GeneratedContent.hpp"
#include "VeyraMac/Platform/GenerationSchema.hpp"

namespace veyra {

// One conversation with the on-device language model, opened with its instructions and no tools. Each respond
// call blocks until the answer is complete, with the model's default generation options, and throws
// GenerationError (or another error, a cancellation for one) when there is none.
class LanguageModelSession {
public:
    virtual ~LanguageModelSession() = default;

    // Guided generation: content that satisfies `schema` and its guides, the schema itself shown to the model when
    // `includeSchemaInPrompt` holds.
    virtual GeneratedContent respond(const std::string& prompt, const GenerationSchema& schema,
                                     bool includeSchemaInPrompt, std::stop_token stop) = 0;
    // A plain-text answer.
    virtual std::string respond(const std::string& prompt, std::stop_token stop) = 0;
};

}  // namespace veyra

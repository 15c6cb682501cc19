#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeyraMac/Platform/GeneratedContent.hpp"
#include "VeyraMac/Platform/GenerationSchema.hpp"
#include "VeyraMac/Platform/LanguageModel.hpp"

namespace veyra::test {

// An on-device model whose availability and answers the test sets. Each respond call of any of its sessions
// takes the next answer: content for guided generation (checked against the schema asked for: content that does
// not satisfy it throws GenerationError), a text for a plain answer, or an error to throw. Every request is
// recorded. With no answer left a respond call throws GenerationError "no answer".
class FakeLanguageModel final : public LanguageModel {
public:
    struct Answer {
        std::optional<GeneratedContent> content{};
        std::optional<std::string> text{};
        std::exception_ptr error{};
    };
    struct Request {
        std::string instructions;
        std::string prompt;
        std::optional<GenerationSchema> schema{};  // guided generation only
        bool includeSchemaInPrompt = false;
    };

    explicit FakeLanguageModel(Availability availability = Availability::available) : availability_(availability) {}

    void answer(Answer answer);
    std::vector<Request> requests() const;
    // How many sessions were opened.
    int sessions() const;

    Availability availability() override { return availability_; }
    std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;

private:
    class Session;
    Answer next(Request request);

    Availability availability_;
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    std::vector<Request> requests_;
    int sessions_ = 0;
};

}  // namespace veyra::test

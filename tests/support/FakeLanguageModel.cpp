#include "support/FakeLanguageModel.hpp"

#include "VeyraMac/Platform/GenerationError.hpp"

namespace veyra::test {

class FakeLanguageModel::Session final : public LanguageModelSession {
public:
    Session(FakeLanguageModel& model, std::string instructions)
        : model_(model), instructions_(std::move(instructions)) {}

    GeneratedContent respond(const std::string& prompt, const GenerationSchema& schema, bool includeSchemaInPrompt,
                             std::stop_token) override {
        auto answer = model_.next({instructions_, prompt, schema, includeSchemaInPrompt});
        if (!answer.content) throw GenerationError(GenerationError::Kind::other, "no content");
        if (auto violation = schema.violation(*answer.content)) {
            throw GenerationError(GenerationError::Kind::other, "content does not satisfy the schema: " + *violation);
        }
        return *answer.content;
    }

    std::string respond(const std::string& prompt, std::stop_token) override {
        auto answer = model_.next({instructions_, prompt});
        if (!answer.text) throw GenerationError(GenerationError::Kind::other, "no text");
        return *answer.text;
    }

private:
    FakeLanguageModel& model_;
    std::string instructions_;
};

void FakeLanguageModel::answer(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

std::vector<FakeLanguageModel::Request> FakeLanguageModel::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeLanguageModel::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

std::unique_ptr<LanguageModelSession> FakeLanguageModel::makeSession(const std::string& instructions) {
    std::lock_guard lock(mutex_);
    ++sessions_;
    return std::make_unique<Session>(*this, instructions);
}

FakeLanguageModel::Answer FakeLanguageModel::next(Request request) {
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        if (answers_.empty()) throw GenerationError(GenerationError::Kind::other, "no answer");
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    if (answer.error) std::rethrow_exception(answer.error);
    return answer;
}

}  // namespace veyra::test

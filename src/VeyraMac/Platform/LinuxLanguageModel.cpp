#include "VeyraMac/Platform/LinuxLanguageModel.hpp"

#include "VeyraMac/Platform/GenerationError.hpp"

namespace veyra {

namespace {

class UnavailableSession final : public LanguageModelSession {
public:
    GeneratedContent respond(const std::string&, const GenerationSchema&, bool, std::stop_token) override { fail(); }
    std::string respond(const std::string&, std::stop_token) override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw GenerationError(GenerationError::Kind::other, "no on-device language model on this system");
    }
};

}  // namespace

std::unique_ptr<LanguageModelSession> LinuxLanguageModel::makeSession(const std::string&) {
    return std::make_unique<UnavailableSession>();
}

}  // namespace veyra

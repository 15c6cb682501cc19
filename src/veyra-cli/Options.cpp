#include "veyra-cli/Options.hpp"

#include <array>
#include <string_view>

namespace veyra::cli {

namespace {

constexpr std::array<std::string_view, 5> kFlags = {"--json", "--no-ai", "--no-store", "--slow", "--verbose"};

bool isFlag(const std::string& word) {
    for (const auto flag : kFlags) {
        if (word == flag) return true;
    }
    return false;
}

}  // namespace

Options Options::parse(const std::vector<std::string>& words) {
    Options options;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto& word = words[index];
        if (word.rfind("--", 0) != 0) {
            options.positional.push_back(word);
        } else if (isFlag(word)) {
            options.flags.insert(word);
        } else if (index + 1 < words.size()) {
            options.values[word] = words[index + 1];
            ++index;
        }
    }
    return options;
}

}  // namespace veyra::cli

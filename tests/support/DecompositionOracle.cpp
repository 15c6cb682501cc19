#include "support/DecompositionOracle.hpp"

#include <stdexcept>

#include "VeyraCore/Support/Command.hpp"

namespace veyra::test {

namespace {

std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

std::optional<std::string> bytesOf(std::string_view hex) {
    if (hex == "!") return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
    }
    return bytes;
}

}  // namespace

std::optional<std::string> decompositionOracle() {
#ifdef VEYRA_DECOMPOSITION_ORACLE
    return std::string(VEYRA_DECOMPOSITION_ORACLE);
#else
    return std::nullopt;
#endif
}

std::map<char32_t, std::optional<std::string>> decompositionsOfEveryCodePoint(const std::string& oracle) {
    const auto output = Command::run(oracle, {}, std::chrono::minutes(2));
    if (output.timedOut || !output.succeeded()) {
        throw std::runtime_error("the decomposition oracle failed: " + output.stderr.substr(0, 2000));
    }
    std::map<char32_t, std::optional<std::string>> decompositions;
    std::size_t start = 0;
    for (std::size_t end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string_view line(output.stdout.data() + start, end - start);
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) throw std::runtime_error("the decomposition oracle wrote " + std::string(line));
        const auto code = static_cast<char32_t>(std::stoul(std::string(line.substr(0, tab)), nullptr, 16));
        decompositions.emplace(code, bytesOf(line.substr(tab + 1)));
    }
    return decompositions;
}

std::vector<std::optional<std::string>> decompositionsOf(const std::string& oracle, const std::vector<std::string>& texts) {
    std::vector<std::string> arguments;
    for (const auto& text : texts) arguments.push_back(hexOf(text));
    std::vector<std::optional<std::string>> decompositions;
    for (const auto& line :
         oracleLines("the decomposition oracle", oracle, arguments, std::chrono::minutes(1), texts.size(), "texts")) {
        decompositions.push_back(bytesOf(line));
    }
    return decompositions;
}

}  // namespace veyra::test

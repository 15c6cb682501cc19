/*
 * Reads numbers and dictionary members out of a SecurityValue's variant, giving nothing whenever
 * it holds another kind.
 */
#include "VeyraMac/Platform/SecurityValue.hpp"

#include <cmath>

namespace veyra {

std::optional<double> SecurityValue::number() const {
    // Booleans are their own alternative, so true or false never come out as numbers.
    if (const auto* integer = ifInteger()) return static_cast<double>(*integer);
    if (const auto* real = ifReal()) return *real;
    return std::nullopt;
}

std::optional<int64_t> SecurityValue::exactInteger() const {
    if (const auto* integer = ifInteger()) return *integer;
    if (const auto* real = ifReal()) {
        // 2^63 is exact as a double; every whole value below it in magnitude converts without loss.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            return static_cast<int64_t>(*real);
        }
    }
    return std::nullopt;
}

const SecurityValue* SecurityValue::member(std::string_view key) const {
    const auto* dictionary = ifDictionary();
    if (dictionary == nullptr) return nullptr;
    // The dictionary compares with std::less<>, so the string_view key is looked up without
    // building a std::string.
    const auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

}  // namespace veyra

#pragma once

// Shared machinery of enumerations with raw texts: one table per enumeration, in declaration order, gives both
// rawValue and the exact-match parse.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veyra {

template <class E, std::size_t N>
using RawValueTable = std::array<std::pair<E, std::string_view>, N>;

template <class E, std::size_t N>
std::string rawValueIn(const RawValueTable<E, N>& table, E value) {
    for (const auto& [entry, text] : table)
        if (entry == value) return std::string(text);
    return {};
}

// Exact match, letter case counts.
template <class E, std::size_t N>
std::optional<E> parseRawValueIn(const RawValueTable<E, N>& table, std::string_view text) {
    for (const auto& [entry, raw] : table)
        if (raw == text) return entry;
    return std::nullopt;
}

// The cases of a table, in its order.
template <class E, std::size_t N>
constexpr std::array<E, N> casesIn(const RawValueTable<E, N>& table) {
    std::array<E, N> cases{};
    for (std::size_t i = 0; i < N; ++i) cases[i] = table[i].first;
    return cases;
}

}  // namespace veyra

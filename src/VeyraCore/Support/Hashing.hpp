#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>

namespace veyra {

// Mixes the hash of `value` into `seed`, for records that hash over all their fields.
template <class T>
void hashCombine(size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void hashCombine(size_t& seed, const std::optional<T>& value) {
    hashCombine(seed, value.has_value());
    if (value) hashCombine(seed, *value);
}

template <class K, class V, class C>
void hashCombine(size_t& seed, const std::map<K, V, C>& map) {
    hashCombine(seed, map.size());
    for (const auto& [key, value] : map) {
        hashCombine(seed, key);
        hashCombine(seed, value);
    }
}

// Hashes every argument in order.
template <class... T>
size_t hashAll(const T&... values) {
    size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

}  // namespace veyra

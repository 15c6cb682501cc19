#pragma once

// Hashing of plain value records: every field folded in, an absent optional told apart from a present one.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace veyra {

inline void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

namespace detail {

template <class T>
std::size_t hashOne(const T& value);
template <class T>
std::size_t hashOne(const std::optional<T>& value);
template <class T>
std::size_t hashOne(const std::vector<T>& values);
template <class K, class V, class C>
std::size_t hashOne(const std::map<K, V, C>& values);
template <class Clock, class Duration>
std::size_t hashOne(const std::chrono::time_point<Clock, Duration>& value);

template <class T>
std::size_t hashOne(const T& value) {
    if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
    } else {
        return std::hash<T>{}(value);
    }
}

template <class T>
std::size_t hashOne(const std::optional<T>& value) {
    return value ? hashOne(*value) * 31 + 1 : 0;
}

template <class T>
std::size_t hashOne(const std::vector<T>& values) {
    std::size_t seed = values.size();
    for (const auto& value : values) hashCombine(seed, hashOne(value));
    return seed;
}

template <class K, class V, class C>
std::size_t hashOne(const std::map<K, V, C>& values) {
    std::size_t seed = values.size();
    for (const auto& [key, value] : values) {
        hashCombine(seed, hashOne(key));
        hashCombine(seed, hashOne(value));
    }
    return seed;
}

template <class Clock, class Duration>
std::size_t hashOne(const std::chrono::time_point<Clock, Duration>& value) {
    return std::hash<typename Duration::rep>{}(value.time_since_epoch().count());
}

}  // namespace detail

// Hash of several fields, in order.
template <class... Fields>
std::size_t hashFields(const Fields&... fields) {
    std::size_t seed = 0;
    (hashCombine(seed, detail::hashOne(fields)), ...);
    return seed;
}

}  // namespace veyra

// Declares std::hash for a record type that has a member `std::size_t hash() const`.
#define VEYRA_STD_HASH(Type)                                                     \
    template <>                                                                  \
    struct std::hash<Type> {                                                     \
        std::size_t operator()(const Type& value) const { return value.hash(); } \
    }

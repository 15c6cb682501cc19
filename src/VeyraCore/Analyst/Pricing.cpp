/*
 * Estimates the dollar cost of a model call from its token counts. A fixed table gives each model
 * identifier a per-million rate for input and for output, and a model is looked up by exact name,
 * else by prefix.
 */
#include "VeyraCore/Analyst/Pricing.hpp"

#include <optional>

namespace veyra::Pricing {

const std::map<std::string, Rate, std::less<>>& rates() {
    static const std::map<std::string, Rate, std::less<>> table = {
        {"claude-fable-5-1", {10, 50}}, {"claude-fable-5", {10, 50}},   {"claude-opus-5", {5, 25}},
        {"claude-opus-4-8", {5, 25}},   {"claude-opus-4-7", {5, 25}},   {"claude-opus-4-6", {5, 25}},
        {"claude-sonnet-5", {2, 10}},   {"claude-sonnet-4-6", {3, 15}}, {"claude-haiku-4-5", {1, 5}},
    };
    return table;
}

namespace {

// An exact match comes first. Otherwise the table is walked in ascending key order, so when
// several identifiers are prefixes of the name, the shortest one wins, because it sorts first.
std::optional<Rate> rateFor(std::string_view model) {
    const auto& table = rates();
    if (auto exact = table.find(model); exact != table.end()) return exact->second;
    for (const auto& [identifier, rate] : table) {
        if (model.starts_with(identifier)) return rate;
    }
    return std::nullopt;
}

}  // namespace

double cost(std::string_view model, int64_t inputTokens, int64_t outputTokens) {
    const auto rate = rateFor(model);
    if (!rate) return 0;
    return static_cast<double>(inputTokens) / 1'000'000.0 * rate->inputPerMillion +
           static_cast<double>(outputTokens) / 1'000'000.0 * rate->outputPerMillion;
}

}  // namespace veyra::Pricing

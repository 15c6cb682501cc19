/*
 * Tests the price table: a model's cost comes from its rates, matched by exact name or by a listed
 * prefix. Dated names match their prefix. Unknown names, an empty name and a name shorter than
 * every listed entry all cost zero. For example, 500,000 input and 100,000 output tokens cost 2
 * for one listed model, and every listed model costs zero for zero tokens.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Analyst/Pricing.hpp"

using namespace veyra;

TEST(Pricing, CostsByExactOrPrefixMatch) {
    struct Case {
        std::string model;
        int64_t input;
        int64_t output;
        double cost;
    };
    const Case cases[] = {
        {"claude-opus-5", 1'000'000, 1'000'000, 30},
        {"claude-haiku-4-5", 2'000, 500, 0.0045},
        {"claude-sonnet-4-6-20260101", 1'000'000, 1'000'000, 18},
        {"claude-fable-5-1", 1'000'000, 0, 10},
        {"claude-fable-5-2", 0, 1'000'000, 50},
        {"claude-fable-5", 1'000'000, 1'000'000, 60},
        {"claude-sonnet-5", 500'000, 100'000, 2},
        {"claude-opus-4-6", 1'000'000, 1'000'000, 30},
        {"gpt-5", 1'000'000, 1'000'000, 0},
        {"", 1'000'000, 1'000'000, 0},
        {"claude-opus", 1'000'000, 1'000'000, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Pricing::cost(c.model, c.input, c.output), c.cost) << c.model;
    for (const auto& [model, rate] : Pricing::rates()) EXPECT_EQ(Pricing::cost(model, 0, 0), 0) << model;
    // The table holds exactly nine entries.
    EXPECT_EQ(Pricing::rates().size(), 9u);
}

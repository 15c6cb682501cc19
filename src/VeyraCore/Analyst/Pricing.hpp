#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// What a Claude API call is estimated to cost, in US dollars.
namespace veyra::Pricing {

struct Rate {
    double inputPerMillion = 0;   // USD per million input tokens
    double outputPerMillion = 0;  // USD per million output tokens
};

// The rates by model identifier; built once, on first use, then only read.
const std::map<std::string, Rate, std::less<>>& rates();

// The rate of the identifier equal to the model name, else of one that is a prefix of it (a dated or suffixed
// name takes its base model's rate); 0 for a model without a rate. Pure; never fails.
double cost(std::string_view model, int64_t inputTokens, int64_t outputTokens);

}  // namespace veyra::Pricing

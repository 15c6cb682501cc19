#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace veyra::cli {

// The words that follow a command, split into positional words, flags and valued options.
struct Options {
    // Words that are neither options nor option values, in order.
    std::vector<std::string> positional;
    // Flag options present, each with its leading "--" ("--json").
    std::set<std::string> flags;
    // Valued options, keyed by the option word with its leading "--" ("--service").
    std::map<std::string, std::string> values;

    // "--json", "--no-ai", "--no-store", "--slow" and "--verbose" are flags; every other word beginning with "--"
    // takes the next word as its value, whatever that word is. An option that is the last word has no value and is
    // dropped; a later occurrence replaces an earlier value. Unknown options are not errors.
    static Options parse(const std::vector<std::string>& words);

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string* value(const std::string& option) const {
        const auto found = values.find(option);
        return found == values.end() ? nullptr : &found->second;
    }
};

}  // namespace veyra::cli

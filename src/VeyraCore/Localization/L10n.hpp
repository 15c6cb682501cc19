#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace veyra::L10n {

using Parameters = std::map<std::string, std::string>;

// The text of `key` in the language of `locale` ("he", "he_IL", "en-US"...: its first two letters, in any case),
// falling back to English and then to the key itself. Each "{name}" whose name is in `parameters` is replaced by
// its value in one pass from left to right, so a value is never searched for placeholders itself; a placeholder
// without a parameter stays as it is. Never fails; safe from any thread.
std::string text(std::string_view key, std::string_view locale, const Parameters& parameters = {});

// The language codes of the catalogue, sorted: "en", "he".
std::vector<std::string> supportedLanguages();

// Fills the named placeholders of `text` as `text(...)` does.
std::string fillingPlaceholders(std::string_view text, const Parameters& parameters);

}  // namespace veyra::L10n

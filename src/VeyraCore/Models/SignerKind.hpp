#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// Who signed a program: the vocabulary of the "signer.kind" fact. `unsigned_` is written "unsigned".
enum class SignerKind { developerID, appStore, apple, adhoc, unsigned_, unknown };

std::string rawValue(SignerKind kind);
std::optional<SignerKind> parseSignerKind(std::string_view text);

}  // namespace veyra

#include "VeyraCore/Support/PropertyListForms.hpp"

namespace veyra::propertylist {

std::optional<Bounded> readBinary(std::string_view bytes, const ReadLimits& limits) { return std::nullopt; }

}  // namespace veyra::propertylist

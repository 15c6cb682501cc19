#include "VeyraCore/Support/PropertyListForms.hpp"

namespace veyra::propertylist {

Bounded readXML(std::string_view bytes, const ReadLimits& limits) { return refused(Refusal::notAList); }

}  // namespace veyra::propertylist

#include "VeyraCore/Models/DialogEvent.hpp"

namespace veyra {

std::size_t DialogEvent::hash() const {
    if (const auto* appeared = as<Appeared>()) return hashFields(0, appeared->dialog);
    if (const auto* moved = as<Moved>()) return hashFields(1, moved->id, moved->frame);
    return hashFields(2, std::get<Closed>(value).id);
}

}  // namespace veyra

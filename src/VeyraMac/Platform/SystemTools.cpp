#include "VeyraMac/Platform/SystemTools.hpp"

namespace veyra {

const SystemTools& SystemTools::standard() {
    // Built on the first call; every later call returns the same table.
    static const SystemTools tools;
    return tools;
}

}  // namespace veyra

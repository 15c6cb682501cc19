#include "VeyraMac/MacTools.hpp"

namespace veyra {

const MacTools& MacTools::standard() {
    static const MacTools tools;
    return tools;
}

}  // namespace veyra

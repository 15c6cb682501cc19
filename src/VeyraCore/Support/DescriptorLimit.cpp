#include "VeyraCore/Support/DescriptorLimit.hpp"

#include <algorithm>
#include <sys/resource.h>

namespace veyra {

int descriptorLimit() {
    constexpr rlim_t most = rlim_t{1} << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return static_cast<int>(most);
    return static_cast<int>(std::min(limit.rlim_max, most));
}

}  // namespace veyra

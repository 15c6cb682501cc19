#pragma once

#include <vector>

#include "VeyraCore/Publishers/Publisher.hpp"

namespace veyra {

// The well-known software makers the system knows without any configuration.
struct BuiltinPublishers {
    // The built-in rows in their fixed order, all `builtin` and `normal`; built on first use.
    static const std::vector<Publisher>& all();
};

}  // namespace veyra

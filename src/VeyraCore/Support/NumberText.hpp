#pragma once

#include <string>

namespace veyra {

// The number with exactly `decimals` digits after the point, right-aligned with spaces to at least `width`
// characters, as printf's "%*.*f" writes it: fixedDecimals(0.42, 2, 6) is "  0.42", fixedDecimals(0.0125, 4) "0.0125".
std::string fixedDecimals(double value, int decimals, int width = 0);

}  // namespace veyra

#pragma once

#include <string>
#include <vector>

namespace veyra {

// Finds installed applications by name. Implemented by the platform layer; tests use fixed lists. May throw;
// callers in the core treat a failure as no applications.
class ApplicationFinder {
public:
    virtual ~ApplicationFinder() = default;

    // Paths of installed application bundles called `name` (the requester name exactly as the dialog gave it),
    // in the order found; the resolver takes the first as the subject.
    virtual std::vector<std::string> applications(const std::string& name) = 0;
};

}  // namespace veyra

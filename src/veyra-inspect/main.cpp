/*
 * Builds the process's standard context and exits with run's status.
 */
#include "veyra-inspect/Inspect.hpp"

extern char** environ;

int main(int argc, char** argv) {
    const auto context = veyra::inspect::InspectContext::standard(argc, argv, environ);
    return veyra::inspect::run(context);
}

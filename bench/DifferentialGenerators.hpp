#pragma once

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace veyra::bench {

// One maker of property lists for the differential run.
struct DifferentialGenerator {
    std::string name;
    std::function<std::string(std::mt19937_64&)> make;
};

// Every generator of the tests' hostile lists, and plain lists as writers write them.
std::vector<DifferentialGenerator> differentialGenerators();

}  // namespace veyra::bench

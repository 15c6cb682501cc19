#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/PropertyListValue.hpp"

namespace veyra::test {

// How `binaryPropertyList` lays a list out: any width a reader must take, equal objects shared or not, objects in
// the order written or shuffled.
struct BinaryLayout {
    unsigned offsetWidth = 0;     // bytes of each offset-table entry; 0: the fewest that hold the largest offset
    unsigned referenceWidth = 0;  // bytes of each reference; 0: the fewest that hold the object count
    bool shareEqualObjects = false;
    std::optional<uint64_t> shuffleSeed{};  // objects after the top one in a random order of this seed
    // 0: integers and counts in the fewest bytes. 1, 2, 4, 8 or 16: integers in at least that many, and every count
    // after its marker (however small) in at least that many; bytes past the low eight are zero.
    unsigned numberWidth = 0;
};

// A value tree written as a binary property list (dictionary keys in the order the tree holds them). A string
// whose text is all ASCII is written in one byte a character, any other as UTF-16; a value of kind `other` is
// written as null, or, for a string that held NUL, as what stood before it followed by a NUL.
std::string binaryPropertyList(const PropertyListValue& value, const BinaryLayout& layout = {});

// A value tree written as a plain XML property list, with the usual declaration and DOCTYPE line.
std::string xmlPropertyList(const PropertyListValue& value);

}  // namespace veyra::test

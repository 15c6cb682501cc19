#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"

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

// `text` written `count` times over, as deep nesting and long runs are written.
std::string repeated(std::string_view text, std::size_t count);

// A random value tree of every kind a list holds (no real is NaN, no date has a fraction of a second, no string holds
// a character XML cannot carry), now and then deep or wide.
PropertyListValue randomPropertyListValue(std::mt19937_64& random);

// An XML list as `randomXMLPropertyList` wrote it, with what a reader counts in it: every value element and key (not
// the plist element, nor an entry a later one of its key replaces), and the bytes of its strings, keys and data.
struct WrittenXMLList {
    std::string bytes;
    std::size_t values = 0;
    std::size_t textBytes = 0;
};

// A value tree written as an XML property list in one of the many ways CoreFoundation reads: UTF-8 with or without a
// byte-order mark, UTF-16 either way round with one, ISO-8859-1 or US-ASCII where the text allows (characters past
// them as references); a declaration, the usual DOCTYPE line, a plist element or none; white space, comments and
// processing instructions between elements; entity and character references and CDATA sections anywhere in text;
// blanks before integers and reals; empty elements written either way; dictionary keys in any order, now and then one
// written twice, its first value a decoy the last replaces.
WrittenXMLList randomXMLPropertyList(const PropertyListValue& value, std::mt19937_64& random);

}  // namespace veyra::test

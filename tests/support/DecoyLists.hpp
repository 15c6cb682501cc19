#pragma once

#include <string>
#include <vector>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"

namespace veyra::test {

// A property list that holds a decoy beside the real dictionary, written where some reader other than macOS's would
// take the decoy: what it is, its bytes, and whether macOS reads the real dictionary from it (or refuses it whole).
struct DecoyList {
    std::string how;
    std::string bytes;
    bool readsReal;
};

// Every such list of `real` and `decoy`, two dictionaries of texts and arrays of texts with the same keys: the decoy
// in a comment or an instruction of the DOCTYPE, first of two values, after an entity declaration; in binary, under
// the same keys after the real values, under keys holding a lone surrogate, beside a null value and a number key
// after any header byte, with every number 16 bytes wide, or past a trailer macOS refuses; and strings files whose
// open comment holds a binary list of the decoy that macOS refuses, for its trailer or past it.
std::vector<DecoyList> decoyLists(const PropertyListValue::Dictionary& real, const PropertyListValue::Dictionary& decoy);

// A list whose bytes read as `binary` in the binary form and as `text` in the old text form: a strings file that
// begins with the binary header ("bplist00 /* … */ = x;"), the binary objects in its first comment, then its
// entries, and an open comment that holds the rest, the offset table and trailer (some 48 KiB in all). CoreFoundation
// reads the binary list. With `malformed`, the binary dictionary holds one more entry, "Comment", whose value is a
// real of one byte, which no reader takes: CoreFoundation reads no binary list there. `binary` holds short texts
// (50 bytes or so in all), `text` texts and arrays of texts.
std::string binaryTextPolyglot(const PropertyListValue::Dictionary& binary, const PropertyListValue::Dictionary& text,
                               bool malformed = false);

}  // namespace veyra::test

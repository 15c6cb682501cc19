#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace veyra::test {

// XML property lists bent the ways a planted list bends them, for comparing our reading with CoreFoundation's:
// attributes holding ">" or "<"; comments, processing instructions and CDATA sections anywhere, scalars included;
// references of every kind (long, large, invalid, unknown); control bytes, NUL, CR and malformed UTF-8; encodings,
// declarations and byte-order marks that agree or lie (UTF-16 and UTF-32 with and without a mark, single-byte
// encodings, names not known); DOCTYPEs with internal subsets or ">" in a literal; blanks around and inside scalars;
// text before and after the root; the integer, real, date and data scanners' edge cases; every element (plist ones
// alone and in runs, keys, unknown ones) where a value is due; nesting around CoreFoundation's depth; and lists that
// are XML and the old text form at once. Most are bent so little that CoreFoundation reads them. The same seed gives
// the same lists.
std::vector<std::string> hostileXMLLists(std::mt19937_64& random, std::size_t count);

}  // namespace veyra::test

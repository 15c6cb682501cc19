#pragma once

#include <random>
#include <string>
#include <vector>

namespace veyra::test {

// XML lists declaring their encoding by every name ICU lists and every name of CoreFoundation's own table, varied in
// case, punctuation and blanks, with a prefix, a leading zero or a NUL and text after it; each body either ASCII or
// text in the encoding the name stands for, written by ICU. The same seed gives the same lists.
std::string declaredEncodingList(std::mt19937_64& random);
std::vector<std::string> declaredEncodingLists(std::mt19937_64& random, std::size_t count);

}  // namespace veyra::test

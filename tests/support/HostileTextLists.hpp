#pragma once

#include <random>
#include <string>

namespace veyra::test {

// Hostile lists in the old text form, for comparing our reader with CoreFoundation's: OpenStep values and strings
// files (`key = value;` and `key;`) built from random parts, each part now and then bent: quoting of either kind,
// escapes of every kind (octal past 0x7F and past 0377, \U with no digit to five, surrogates, a backslash before
// anything or at the end), unquoted strings with a character that is not allowed, comments anywhere (unterminated
// too), data with blanks in and between pairs, odd digits, characters whose low byte is a hex digit, a missing ">";
// missing or doubled separators, failed elements that end where a ")" stands, nesting around 512, duplicate keys,
// trailing junk; written as UTF-8 (now and then invalid, or behind a byte-order mark), as UTF-16 or UTF-32 behind a
// byte-order mark, or as UTF-16 without one, a last code unit cut now and then.
//
// No list starts with "<" after white space, nor with "bplist": every one is for the text form alone, whichever XML
// and binary readers look at it first.
std::string hostileTextList(std::mt19937_64& random);

// Polyglots of XML and the text form: text that looks like XML (declarations, tags, comments, hex data that reads as
// a tag), and XML lists that fail, cut or bent, into the text form.
std::string textXMLPolyglot(std::mt19937_64& random);

}  // namespace veyra::test

#pragma once

#include <random>
#include <string>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"

namespace veyra::test {

// Binary property lists drawn at random from what a hostile writer may try on a reader, for CoreFoundation to judge:
// objects of every marker byte (numbers of every width, 16 bytes and odd ones among them; counts as integers of any
// width; texts of Latin-1 bytes, NUL and lone surrogates; UIDs past 32 bits), containers whose references reach any
// object (shared ones, circles, none at all) and dictionaries keyed by objects of every type; nesting around 512;
// reference and offset widths at and around what they must hold; every trailer field bent; entries of the offset
// table in the header, past the table or inside other objects (laid over one another). Most are bent in one or two
// places only, so that a reader's rules are tried one at a time.
std::string hostileBinaryList(std::mt19937_64& random);

// Bytes that are a binary list and another form at once: a strings file or an OpenStep dictionary that begins
// "bplist00", with a binary list (one CoreFoundation reads, or refuses past its trailer, or refuses for its trailer)
// inside a comment that may be left open, or inside a quoted string.
std::string binaryTextPolyglot(std::mt19937_64& random);

// How CoreFoundation takes the binary list of `utf8BinaryPolyglot`.
enum class PolyglotBinary {
    // 256 objects and references of one byte: refused for the trailer.
    refusedForItsTrailer,
    // Its top an empty UTF-16 string, the entries' texts beside it: refused past the trailer.
    refusedPastItsTrailer,
};

// "bplist00", `text` and a binary list of `entries` (texts and arrays of texts), its top a dictionary of them, every byte
// of it UTF-8 (a container's marker made part of a character, no offset with a byte of 0x80 or more), so that a
// reader that does not take the binary list reads the bytes as text: with `text` the entries of a strings file and an
// open comment, a strings file.
std::string utf8BinaryPolyglot(const std::string& text, const PropertyListValue::Dictionary& entries,
                               PolyglotBinary binary = PolyglotBinary::refusedForItsTrailer);

}  // namespace veyra::test

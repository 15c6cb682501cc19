#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veyra::test {

// `value` as a big-endian number of `width` bytes, 0xFF in each byte before its low eight.
std::string bigEndianBytes(uint64_t value, int width);

// Builds binary property lists object by object, so a test can make what no well-behaved writer makes (a NUL
// inside a string or a key, objects shared many times over, circles). Objects are numbered in the order they are
// added; offsets are written with 4 bytes, references with 4 unless another width is given (1 for at most 256
// objects, as a writer makes the smallest list). A number written wider than 8 bytes has 0xFF in every byte before
// its low eight, which a reader ignores.
class BinaryPropertyList {
public:
    explicit BinaryPropertyList(unsigned referenceWidth = 4) : referenceWidth_(referenceWidth) {}

    // What `bytes` writes around the objects, where a test wants what a reader must take or refuse.
    struct Layout {
        char version = '0';  // the header's eighth byte
        unsigned offsetWidth = 4;
        std::vector<uint64_t> moreOffsets{};   // entries of the offset table after the objects' own
        std::string beforeTrailer{};           // bytes between the offset table and the trailer
        std::optional<uint64_t> objectCount{};  // the trailer's count, when not that of the table's entries
        // Each object's entry in the offset table, when not where it was written (objects laid over one another,
        // or entries in the header).
        std::optional<std::vector<uint64_t>> offsets{};
        std::optional<uint64_t> tableOffset{};      // the trailer's, when not where the table begins
        std::optional<unsigned> referenceWidth{};   // the trailer's, when not the width references were written in
    };

    // An ASCII string object, bytes as given (a NUL included).
    std::size_t ascii(const std::string& bytes);
    // A UTF-16 string object of the given code units.
    std::size_t utf16(const std::u16string& units);
    std::size_t boolean(bool value);
    // An integer object in one byte (below 256) or eight.
    std::size_t integer(uint64_t value);
    // An array of references to objects (which may be added later).
    std::size_t array(const std::vector<std::size_t>& elements);
    // A dictionary of key and value references.
    std::size_t dictionary(const std::vector<std::pair<std::size_t, std::size_t>>& entries);
    // A set of references to objects.
    std::size_t set(const std::vector<std::size_t>& members);
    // An object of the bytes given, marker and all.
    std::size_t raw(const std::string& object);

    // The list's bytes with `top` as its top object.
    std::string bytes(std::size_t top = 0) const;
    std::string bytes(std::size_t top, const Layout& layout) const;
    // Where `bytes` begins the offset table: the first byte after the objects.
    uint64_t tableOffset() const;

private:
    std::size_t add(std::string object);
    static std::string marker(unsigned type, std::size_t count);
    std::string reference(std::size_t index) const;
    unsigned referenceWidth_;
    std::vector<std::string> objects_;
};

// A binary launch list of exactly `size` bytes (200 at least) whose "ProgramArguments" refer to one 60-byte string
// as often as fits, with one-byte references: expanded, nearly a value for every byte of it. What a program under
// review can plant beside its own launch list.
std::string plantedLaunchList(std::size_t size);

// A binary launch list of 142 bytes labelled "com.example.tool" whose "ToolSettings" refer 10 times to one array of
// 14 equal integers, as a writer that shares equal objects writes it: 155 values once expanded, more than it has
// bytes.
std::string sharedArrayLaunchList();

// A binary launch list labelled `label` whose "ProgramArguments" refer `references` times to one path of `pathSize`
// bytes ("/home/a/a/…"): a few values from little more than `pathSize` bytes, and once expanded `references` ×
// `pathSize` bytes of text, each copy a path of a great many components to fold.
std::string sharedPathLaunchList(const std::string& label, std::size_t pathSize, std::size_t references);

// A binary launch list labelled `label` whose "ProgramArguments" are an array `depth` deep: each level refers
// `references` times to one text of `textSize` bytes and then holds the next level. A few KiB that hold
// `depth` × (`references` + 1) values once expanded, nearly as many as a launch list may.
std::string deepLaunchList(const std::string& label, std::size_t depth, std::size_t textSize, std::size_t references);

}  // namespace veyra::test

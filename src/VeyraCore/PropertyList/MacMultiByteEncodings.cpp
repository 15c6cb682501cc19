#include "VeyraCore/PropertyList/MacMultiByteEncodings.hpp"

#include <unicode/ucnv.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "VeyraCore/PropertyList/MacMultiByteTables.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra::propertylist {

namespace {

// Where a byte's or pair's characters lie in the converter's text, as UTF-8; length 0 where it is unmapped.
struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct Converter {
    std::string text;                  // every mapped byte's and pair's characters, in UTF-8
    std::array<Span, 256> single{};    // each byte read alone
    std::array<bool, 256> lead{};      // whether a byte leads a pair
    std::vector<Span> pairs = std::vector<Span>(0x8000);  // (lead - 0x80) << 8 | trail
};

// What ICU's converter gives the bytes as one character whole.
std::optional<char32_t> icuCharacter(UConverter* converter, const char* bytes, int length) {
    ucnv_reset(converter);
    UErrorCode error = U_ZERO_ERROR;
    const char* source = bytes;
    const UChar32 character = ucnv_getNextUChar(converter, &source, bytes + length, &error);
    if (U_FAILURE(error) || source != bytes + length) return std::nullopt;
    return static_cast<char32_t>(character);
}

Span stored(std::string& text, const char32_t* characters, std::size_t count) {
    const auto offset = static_cast<std::uint32_t>(text.size());
    for (std::size_t index = 0; index < count; ++index) appendUTF8(text, characters[index]);
    return {offset, static_cast<std::uint32_t>(text.size()) - offset};
}

Span& slot(Converter& converter, std::uint32_t code) {
    return code < 0x100 ? converter.single[code] : converter.pairs[code - 0x8000];
}

// The table: the ICU converter's characters, then Apple's differences over them.
std::unique_ptr<const Converter> made(const macmultibyte::Table& table) {
    auto converter = std::make_unique<Converter>();
    UErrorCode error = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(table.icuConverter, &error);
    if (U_FAILURE(error)) return nullptr;
    ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char in[1] = {static_cast<char>(byte)};
        if (const auto c = icuCharacter(icu, in, 1)) converter->single[byte] = stored(converter->text, &*c, 1);
    }
    for (unsigned lead = 0x80; lead < 0x100; ++lead)
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            if (const auto c = icuCharacter(icu, in, 2))
                converter->pairs[(lead - 0x80) << 8 | trail] = stored(converter->text, &*c, 1);
        }
    ucnv_close(icu);
    const char32_t* at = table.differences;
    const char32_t* const end = table.differences + table.differenceCount;
    while (at < end) {
        const auto code = static_cast<std::uint32_t>(at[0]);
        const auto count = static_cast<std::size_t>(at[1]);
        if (count == 0) {
            for (std::uint32_t offset = 0; offset < at[2]; ++offset) slot(*converter, code + offset) = {};
            at += 3;
        } else {
            slot(*converter, code) = stored(converter->text, at + 2, count);
            at += 2 + count;
        }
    }
    for (unsigned index = 0; index < converter->pairs.size(); ++index)
        if (converter->pairs[index].length != 0) converter->lead[0x80 + (index >> 8)] = true;
    return converter;
}

const Converter* converterFor(EncodingNumber encoding) {
    static std::mutex mutex;
    static std::map<EncodingNumber, std::unique_ptr<const Converter>> converters;
    const std::lock_guard lock(mutex);
    if (const auto found = converters.find(encoding); found != converters.end()) return found->second.get();
    for (const auto& table : macmultibyte::tables())
        if (table.encoding == encoding) return (converters[encoding] = made(table)).get();
    return nullptr;
}

}  // namespace

bool isMacMultiByteEncoding(EncodingNumber encoding) {
    for (const auto& table : macmultibyte::tables())
        if (table.encoding == encoding) return true;
    return false;
}

std::optional<std::string> convertedFromMacMultiByte(EncodingNumber encoding, std::string_view bytes) {
    const Converter* converter = converterFor(encoding);
    if (converter == nullptr) return std::nullopt;
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        Span span = converter->single[byte];
        if (converter->lead[byte]) {
            if (++index == bytes.size()) return std::nullopt;
            span = converter->pairs[(byte - 0x80u) << 8 | static_cast<unsigned char>(bytes[index])];
        }
        if (span.length == 0) return std::nullopt;
        text.append(converter->text, span.offset, span.length);
    }
    return text;
}

}  // namespace veyra::propertylist

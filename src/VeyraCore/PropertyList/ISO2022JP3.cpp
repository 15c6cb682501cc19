#include "VeyraCore/PropertyList/ISO2022JP3.hpp"

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VeyraCore/PropertyList/ISO2022JP3Tables.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra::propertylist {

namespace {

constexpr unsigned kCells = 94;  // bytes 0x21-0x7E

// Where a pair's characters lie in the converter's text, as UTF-8; length 0 where it is unmapped.
struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

using SetTable = std::vector<Span>;  // (lead - 0x21) * 94 + trail - 0x21

struct Converter {
    std::string text;  // every mapped pair's characters, in UTF-8
    std::vector<SetTable> sets;
};

std::size_t indexOf(std::uint32_t code) { return ((code >> 8) - 0x21) * kCells + (code & 0xFF) - 0x21; }

Span stored(std::string& text, const char32_t* characters, std::size_t count) {
    const auto offset = static_cast<std::uint32_t>(text.size());
    for (std::size_t index = 0; index < count; ++index) appendUTF8(text, characters[index]);
    return {offset, static_cast<std::uint32_t>(text.size()) - offset};
}

// ICU's converter read in EUC form: each pair with both bytes' high bits set, as one character.
SetTable icuSet(const char* name, std::string& text) {
    SetTable set(kCells * kCells);
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error)) return set;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    for (std::size_t index = 0; index < set.size(); ++index) {
        const char in[2] = {static_cast<char>(0xA1 + index / kCells), static_cast<char>(0xA1 + index % kCells)};
        ucnv_reset(converter);
        error = U_ZERO_ERROR;
        const char* source = in;
        const UChar32 character = ucnv_getNextUChar(converter, &source, in + 2, &error);
        if (U_SUCCESS(error) && source == in + 2) {
            const char32_t c = static_cast<char32_t>(character);
            set[index] = stored(text, &c, 1);
        }
    }
    ucnv_close(converter);
    return set;
}

std::unique_ptr<const Converter> made() {
    auto converter = std::make_unique<Converter>();
    for (const auto& kept : iso2022jp3::sets()) {
        SetTable set = kept.icuConverter != nullptr ? icuSet(kept.icuConverter, converter->text)
                       : kept.baseSet >= 0          ? converter->sets.at(static_cast<std::size_t>(kept.baseSet))
                                                    : SetTable(kCells * kCells);
        for (std::size_t at = 0; at < kept.runCount;) {
            const std::size_t first = indexOf(kept.runs[at]);
            const std::size_t count = kept.runs[at + 1];
            if (count == 0) {
                for (std::size_t offset = 0; offset < kept.runs[at + 2]; ++offset) set[first + offset] = {};
                at += 3;
            } else {
                for (std::size_t offset = 0; offset < count; ++offset)
                    set[first + offset] = stored(converter->text, kept.runs + at + 2 + offset, 1);
                at += 2 + count;
            }
        }
        for (std::size_t at = 0; at + 2 < kept.sequenceCount; at += 3)
            set[indexOf(kept.sequences[at])] = stored(converter->text, kept.sequences + at + 1, 2);
        converter->sets.push_back(std::move(set));
    }
    return converter;
}

const Converter& converter() {
    static std::once_flag once;
    static std::unique_ptr<const Converter> kept;
    std::call_once(once, [] { kept = made(); });
    return *kept;
}

// What an escape sequence switches to.
enum class Mode { ascii, roman, katakana, twoByte };

struct Switch {
    Mode mode;
    const SetTable* set = nullptr;
    std::size_t length = 0;  // the escape's bytes, ESC included
};

std::optional<Switch> escapeAt(const Converter& converter, std::string_view bytes, std::size_t at) {
    const std::string_view rest = bytes.substr(at + 1);
    const auto starts = [&rest](std::string_view escape) { return rest.substr(0, escape.size()) == escape; };
    if (starts("(B")) return Switch{Mode::ascii, nullptr, 3};
    if (starts("(J")) return Switch{Mode::roman, nullptr, 3};
    if (starts("(I")) return Switch{Mode::katakana, nullptr, 3};
    for (const auto& designation : iso2022jp3::designations()) {
        const std::string_view escape(designation.escape);
        if (starts(escape)) return Switch{Mode::twoByte, &converter.sets.at(designation.set), escape.size() + 1};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> convertedFromISO2022JP3(std::string_view bytes) {
    const Converter& tables = converter();
    std::string text;
    text.reserve(bytes.size() * 2);
    Mode mode = Mode::ascii;
    const SetTable* set = nullptr;
    for (std::size_t index = 0; index < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte == 0x1B) {
            const auto next = escapeAt(tables, bytes, index);
            if (!next) return std::nullopt;
            mode = next->mode;
            set = next->set;
            index += next->length;
            continue;
        }
        if (byte >= 0x80) return std::nullopt;
        ++index;
        if (byte < 0x21 || byte == 0x7F) {
            text += static_cast<char>(byte);
            continue;
        }
        switch (mode) {
            case Mode::ascii: text += static_cast<char>(byte); break;
            case Mode::roman:
                // JIS-Roman: ASCII but for the yen sign and the overline.
                if (byte == 0x5C) text += "\u00A5";
                else if (byte == 0x7E) text += "\u203E";
                else text += static_cast<char>(byte);
                break;
            case Mode::katakana:
                if (byte > 0x5F) return std::nullopt;
                appendUTF8(text, U'\uFF61' + (byte - 0x21));
                break;
            case Mode::twoByte: {
                if (index == bytes.size()) return std::nullopt;
                const auto trail = static_cast<unsigned char>(bytes[index++]);
                if (trail < 0x21 || trail > 0x7E) return std::nullopt;
                const Span span = (*set)[(byte - 0x21u) * kCells + trail - 0x21u];
                if (span.length == 0) return std::nullopt;
                text.append(tables.text, span.offset, span.length);
                break;
            }
        }
    }
    return text;
}

}  // namespace veyra::propertylist

#include "VeyraCore/PropertyList/MacSingleByteEncodings.hpp"

#include "VeyraCore/PropertyList/MacSingleByteTables.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra::propertylist {

namespace {

using namespace macsinglebyte;

const Table* tableOf(EncodingNumber encoding) {
    for (const auto& table : tables())
        if (table.encoding == encoding) return &table;
    return nullptr;
}

// The characters of a pair Apple maps as one, or none.
const BytePair* pairOf(EncodingNumber encoding, unsigned char lead, unsigned char trail) {
    for (const auto& pair : pairs())
        if (pair.encoding == encoding && pair.lead == lead && pair.trail == trail) return &pair;
    return nullptr;
}

bool hasPairs(EncodingNumber encoding) {
    for (const auto& pair : pairs())
        if (pair.encoding == encoding) return true;
    return false;
}

void appendCharacters(std::string& text, std::u16string_view characters) {
    for (const char16_t character : characters) appendUTF8(text, character);
}

}  // namespace

bool isMacSingleByteEncoding(EncodingNumber encoding) { return tableOf(encoding) != nullptr; }

std::optional<std::string> convertedFromMacSingleByte(EncodingNumber encoding, std::string_view bytes) {
    const Table* table = tableOf(encoding);
    if (table == nullptr) return std::nullopt;
    const bool withPairs = hasPairs(encoding);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        // A pair is taken whole, first come first served: 0xE8 0xE8 0xE8 is the pair and then a lone 0xE8.
        if (withPairs && at + 1 < bytes.size()) {
            if (const auto* pair = pairOf(encoding, byte, static_cast<unsigned char>(bytes[at + 1]))) {
                appendCharacters(text, pair->characters);
                ++at;
                continue;
            }
        }
        const char16_t code = byte < 0x80 ? (table->low != nullptr ? table->low[byte] : byte) : table->high[byte - 0x80];
        if (code == kUnmapped) return std::nullopt;
        if (code >= kSequence && code < 0xE000) {
            appendCharacters(text, kSequences[code - kSequence]);
        } else {
            appendUTF8(text, code);
        }
    }
    return text;
}

}  // namespace veyra::propertylist

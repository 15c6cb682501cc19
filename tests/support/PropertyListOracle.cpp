#include "support/PropertyListOracle.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "support/TempDir.hpp"

namespace veyra::test {

std::u16string codeUnits(const std::string& text) {
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t next = 1; next < length && at + next < text.size(); ++next) {
            code = code << 6 | (static_cast<unsigned char>(text[at + next]) & 0x3F);
        }
        at += length;
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

namespace {

void quoted(const std::u16string& units, std::string& out) {
    out += '"';
    for (const char16_t unit : units) {
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
            out += escape;
        }
    }
    out += '"';
}

void canonical(const PropertyListValue& value, std::string& out) {
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
        case Kind::boolean:
            out += *value.boolValue() ? "T" : "F";
            return;
        case Kind::integer:
            out += "i" + std::to_string(static_cast<int64_t>(*value.integerValue()));
            return;
        case Kind::real: {
            const double real = *value.realValue();
            if (std::isnan(real)) {
                out += "rnan";
            } else {
                char bits[24];
                std::snprintf(bits, sizeof bits, "r%016llx",
                              static_cast<unsigned long long>(std::bit_cast<uint64_t>(real)));
                out += bits;
            }
            return;
        }
        case Kind::string:
            quoted(codeUnits(*value.ifString()), out);
            return;
        case Kind::data: {
            const auto& bytes = value.ifData()->bytes;
            out += "d" + lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            return;
        }
        case Kind::date:
            out += "t" + std::to_string(std::llround(secondsSinceReferenceDate(*value.dateValue()) * 1000));
            return;
        case Kind::array: {
            out += "[";
            bool first = true;
            for (const auto& element : *value.ifArray()) {
                if (!first) out += ",";
                first = false;
                canonical(element, out);
            }
            out += "]";
            return;
        }
        case Kind::dictionary: {
            std::vector<std::pair<std::u16string, const PropertyListValue*>> entries;
            for (const auto& [key, member] : *value.ifDictionary()) entries.emplace_back(codeUnits(key), &member);
            std::sort(entries.begin(), entries.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            out += "{";
            bool first = true;
            for (const auto& [key, member] : entries) {
                if (!first) out += ",";
                first = false;
                quoted(key, out);
                out += "=";
                canonical(*member, out);
            }
            out += "}";
            return;
        }
        case Kind::other:
            if (const auto* before = value.ifTextBeforeNUL()) {
                out += "n";
                quoted(codeUnits(*before), out);
            } else {
                out += "o";
            }
            return;
    }
}

}  // namespace

std::string canonicalValue(const PropertyListValue& value) {
    std::string out;
    canonical(value, out);
    return out;
}

std::string canonicalReading(const PropertyListValue::Bounded& reading) {
    using Form = PropertyListValue::Bounded::Form;
    using Refusal = PropertyListValue::Bounded::Refusal;
    if (reading.refusal == Refusal::limit) return "limit";
    if (!reading.value) return "refused";
    const char* form = reading.form == Form::binary ? "binary\t" : reading.form == Form::xml ? "xml\t" : "openstep\t";
    return form + canonicalValue(*reading.value);
}

std::string ourReading(const std::string& bytes, ReadingMode mode) {
    if (mode == ReadingMode::parse) return canonicalReading(PropertyListValue::parseBounded(bytes));
    return canonicalReading(PropertyListValue::parseWithin(
        bytes, {.values = PersistenceCheck::listValueCap, .textBytes = PersistenceCheck::listTextCap}));
}

std::optional<std::string> propertyListOracle() {
#ifdef VEYRA_PLIST_ORACLE
    std::error_code error;
    if (std::filesystem::is_regular_file(VEYRA_PLIST_ORACLE, error)) return std::string(VEYRA_PLIST_ORACLE);
#endif
    return std::nullopt;
}

std::vector<std::string> oracleReadings(const std::string& oracle, const std::vector<std::string>& lists) {
    TempDir folder;
    const auto pack = folder.path() / "lists.pack";
    {
        std::ofstream out(pack, std::ios::binary);
        for (const auto& list : lists) {
            const auto size = static_cast<uint32_t>(list.size());
            const char length[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                                    static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
            out.write(length, 4);
            out.write(list.data(), static_cast<std::streamsize>(list.size()));
        }
        if (!out.flush()) throw std::runtime_error("cannot write " + pack.string());
    }
    const auto output = Command::run(oracle, {"--pack", pack.string()}, std::chrono::minutes(5));
    if (!output.succeeded()) {
        throw std::runtime_error("the property-list oracle failed (" + std::to_string(output.status) +
                                 "): " + output.stderr.substr(0, 2000));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.stdout.substr(start, end - start));
    }
    if (lines.size() != lists.size()) {
        throw std::runtime_error("the property-list oracle read " + std::to_string(lines.size()) + " lists of " +
                                 std::to_string(lists.size()));
    }
    return lines;
}

Comparison compareWithOracle(const std::string& oracle, const std::vector<std::string>& lists, ReadingMode mode) {
    const auto theirs = oracleReadings(oracle, lists);
    Comparison comparison;
    for (std::size_t index = 0; index < lists.size(); ++index) {
        auto ours = ourReading(lists[index], mode);
        if (ours == "limit") {
            ++comparison.limits;
        } else if (ours != theirs[index]) {
            comparison.disagreements.push_back({index, std::move(ours), theirs[index]});
        }
    }
    return comparison;
}

std::string shownBytes(const std::string& bytes, std::size_t max) {
    std::string shown;
    for (std::size_t at = 0; at < bytes.size() && at < max; ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        }
    }
    if (bytes.size() > max) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return shown;
}

}  // namespace veyra::test

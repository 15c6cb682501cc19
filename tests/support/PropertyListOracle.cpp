#include "support/PropertyListOracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "VeyraCore/PropertyList/PropertyListForms.hpp"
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

bool oraclesRequired() {
#ifdef VEYRA_REQUIRE_ORACLES
    return true;
#else
    return false;
#endif
}

std::optional<std::string> propertyListOracle() {
#ifdef VEYRA_PLIST_ORACLE
    std::error_code error;
    if (std::filesystem::is_regular_file(VEYRA_PLIST_ORACLE, error)) return std::string(VEYRA_PLIST_ORACLE);
#endif
    return std::nullopt;
}

std::optional<std::string> oracleIfAny() {
    auto oracle = propertyListOracle();
    if (!oracle && oraclesRequired())
        ADD_FAILURE() << "the oracle this build requires is missing: CoreFoundation's reading of property lists is not "
                         "compared";
    return oracle;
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
    return oracleLines("the property-list oracle", oracle, {"--pack", pack.string()}, std::chrono::minutes(5),
                       lists.size(), "lists");
}

std::vector<std::string> oracleLines(const std::string& name, const std::string& oracle,
                                     const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                     std::size_t expected, const std::string& things) {
    const auto output = Command::run(oracle, arguments, timeout);
    if (output.timedOut) throw std::runtime_error(name + " did not finish");
    if (!output.succeeded()) {
        throw std::runtime_error(name + " failed (" + std::to_string(output.status) +
                                 "): " + output.stderr.substr(0, 2000));
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.stdout.substr(start, end - start));
    }
    if (lines.size() != expected) {
        throw std::runtime_error(name + " read " + std::to_string(lines.size()) + " " + things + " of " +
                                 std::to_string(expected));
    }
    return lines;
}

namespace {

// Reads a canonical value, measuring it and copying it as our printer prints it.
class CanonicalTree {
public:
    explicit CanonicalTree(std::string_view text, OracleTree& tree) : text_(text), tree_(tree) {}

    bool value(std::size_t depth) {
        if (at_ >= text_.size()) return false;
        ++tree_.values;
        const char c = text_[at_];
        switch (c) {
            case '[':
            case '{': {
                ++tree_.containers;
                tree_.depth = std::max(tree_.depth, depth + 1);
                copy(1);
                const char close = c == '[' ? ']' : '}';
                if (peek() == close) return copy(1);
                for (;;) {
                    if (c == '{') {
                        ++tree_.values;
                        if (!quoted() || peek() != '=') return false;
                        copy(1);
                    }
                    if (!value(depth + 1)) return false;
                    if (peek() == close) return copy(1);
                    if (peek() != ',') return false;
                    copy(1);
                }
            }
            case 's': {
                // A set: measured as a container of its members, and read as nothing our readers hold.
                if (muted_ == 0) tree_.reading += 'o';
                ++muted_;
                ++at_;
                --tree_.values;
                const bool read = peek() == '[' && value(depth);
                --muted_;
                return read;
            }
            case '"':
                return quoted();
            case 'n':
                copy(1);
                return quoted();
            case 'O':
                // A date outside the clock: a value our readers do not hold.
                if (muted_ == 0) tree_.reading += 'o';
                ++at_;
                return true;
            case 'd': {
                const std::size_t start = at_;
                copy(1);
                while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) copy(1);
                tree_.textBytes += (at_ - start - 1) / 2;
                return true;
            }
            default:
                // T, F, o, and the numbers and dates, which hold no text.
                copy(1);
                while (at_ < text_.size() && std::string_view(",]}=").find(text_[at_]) == std::string_view::npos)
                    copy(1);
                return true;
        }
    }

    bool atEnd() const { return at_ == text_.size(); }

private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    bool copy(std::size_t count) {
        if (muted_ == 0) tree_.reading.append(text_.substr(at_, count));
        at_ += count;
        return true;
    }

    // A quoted text, its UTF-16 code units measured as UTF-8.
    bool quoted() {
        if (peek() != '"') return false;
        copy(1);
        bool afterHigh = false;
        while (at_ < text_.size() && text_[at_] != '"') {
            unsigned unit = static_cast<unsigned char>(text_[at_]);
            if (unit == '\\') {
                if (at_ + 6 > text_.size()) return false;
                unit = static_cast<unsigned>(std::stoul(std::string(text_.substr(at_ + 2, 4)), nullptr, 16));
                copy(6);
            } else {
                copy(1);
            }
            const bool high = unit >= 0xD800 && unit < 0xDC00;
            const bool low = unit >= 0xDC00 && unit < 0xE000;
            // A pair is four bytes: three counted for its high half, one more for its low one.
            tree_.textBytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : low && afterHigh ? 1 : 3;
            afterHigh = high;
        }
        return peek() == '"' && copy(1);
    }

    std::string_view text_;
    OracleTree& tree_;
    std::size_t at_ = 0;
    int muted_ = 0;  // inside a set, which our printer prints as o
};

}  // namespace

std::optional<OracleTree> measuredReading(const std::string& theirs) {
    const auto tab = theirs.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    OracleTree tree{.form = theirs.substr(0, tab)};
    tree.reading = theirs.substr(0, tab + 1);
    CanonicalTree reader(std::string_view(theirs).substr(tab + 1), tree);
    if (!reader.value(0) || !reader.atEnd()) throw std::runtime_error("not a canonical reading: " + theirs);
    return tree;
}

Verdict judged(const std::string& bytes, const std::string& ours, const std::string& theirs, ReadingMode mode) {
    const auto tree = measuredReading(theirs);
    if (ours != "limit") return ours == (tree ? tree->reading : theirs) ? Verdict::same : Verdict::disagree;
    if (!tree) return Verdict::disagree;
    // Our limits, as each form and each reading counts them.
    std::size_t values = propertylist::kMaxValues, textBytes = propertylist::kMaxTextBytes;
    if (mode == ReadingMode::launchList) {
        values = std::min(values, PersistenceCheck::listValueCap);
        textBytes = std::min(textBytes, PersistenceCheck::listTextCap);
    } else if (tree->form == "binary") {
        values = std::min(values, bytes.size());  // no more values than bytes
    }
    const bool passes = tree->values > values || tree->textBytes > textBytes || tree->containers > propertylist::kMaxContainers ||
                        tree->depth > static_cast<std::size_t>(PropertyListValue::maxDepth);
    return passes ? Verdict::limit : Verdict::disagree;
}

bool judgedAsXML(const std::string& ours, const std::string& theirs) {
    const auto textOrNone = [](const std::string& reading) {
        return reading.starts_with("openstep") || reading == "refused";
    };
    return !(textOrNone(ours) && textOrNone(theirs));
}

Comparison compareWithOracle(const std::string& oracle, const std::vector<std::string>& lists, ReadingMode mode) {
    const auto theirs = oracleReadings(oracle, lists);
    Comparison comparison;
    for (std::size_t index = 0; index < lists.size(); ++index) {
        auto ours = ourReading(lists[index], mode);
        switch (judged(lists[index], ours, theirs[index], mode)) {
            case Verdict::same:
                break;
            case Verdict::limit:
                ++comparison.limits;
                break;
            case Verdict::disagree:
                comparison.disagreements.push_back({index, std::move(ours), theirs[index]});
                break;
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

#include "support/DecoyLists.hpp"

#include <cstdio>
#include <stdexcept>

#include "support/BinaryPropertyList.hpp"
#include "support/HostileBinaryLists.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra::test {

namespace {

using Dictionary = PropertyListValue::Dictionary;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The plist element of a dictionary, as a writer writes it.
std::string plistElement(const Dictionary& entries) {
    const std::string whole = xmlPropertyList(PropertyListValue(entries));
    return whole.substr(whole.find("<plist"));
}

std::string dictElement(const Dictionary& entries) {
    const std::string element = plistElement(entries);
    const auto start = element.find("<dict");
    const auto end = element.rfind("</plist>");
    return element.substr(start, end - start);
}

// The entries of a dictionary as a writer writes them, without the dict element around them.
std::string entriesElement(const Dictionary& entries) {
    const std::string element = dictElement(entries);
    const auto start = element.find('>') + 1;
    return element.substr(start, element.rfind("</dict>") - start);
}

// Each `<key>` of XML `entries` rewritten by `key`, given the key's text.
template <class Key>
std::string rekeyed(std::string entries, Key key) {
    for (std::size_t at = 0; (at = entries.find("<key>", at)) != std::string::npos;) {
        const auto end = entries.find("</key>", at);
        const std::string written = key(entries.substr(at + 5, end - at - 5));
        entries.replace(at, end + 6 - at, written);
        at += written.size();
    }
    return entries;
}

std::u16string utf16Of(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A value of texts and arrays of texts added to a binary list object by object.
std::size_t addValue(BinaryPropertyList& list, const PropertyListValue& value) {
    if (const auto* elements = value.ifArray()) {
        std::vector<std::size_t> references;
        for (const auto& element : *elements) references.push_back(addValue(list, element));
        return list.array(references);
    }
    return list.ascii(value.ifString() ? *value.ifString() : std::string());
}

// A binary dictionary of the entries given, keys written by `key`, in the order given; with `extras`, also an entry
// under a number and one whose value is null.
template <class Key>
std::string binaryOf(const std::vector<std::pair<std::string, const PropertyListValue*>>& entries, Key key,
                     const BinaryPropertyList::Layout& layout = {}, bool extras = false) {
    BinaryPropertyList list(2);
    std::vector<std::pair<std::size_t, std::size_t>> references;
    for (const auto& [name, value] : entries) {
        const auto keyObject = key(list, name);
        references.emplace_back(keyObject, addValue(list, *value));
    }
    if (extras) {
        references.emplace_back(list.integer(7), list.ascii("a number as a key"));
        references.emplace_back(list.ascii("Nothing"), list.raw(std::string(1, '\0')));
    }
    return list.bytes(list.dictionary(references), layout);
}

// The entries of a dictionary of texts and arrays of texts written as a strings file: `"key" = value;` each.
std::string stringsEntries(const Dictionary& entries) {
    std::string strings;
    for (const auto& [key, value] : entries) {
        strings += " \"" + key + "\" = ";
        if (const auto* elements = value.ifArray()) {
            strings += "(";
            for (const auto& element : *elements) strings += "\"" + *element.ifString() + "\", ";
            strings += ")";
        } else {
            strings += "\"" + *value.ifString() + "\"";
        }
        strings += ";";
    }
    return strings;
}

std::vector<std::pair<std::string, const PropertyListValue*>> entriesOf(const Dictionary& dictionary) {
    std::vector<std::pair<std::string, const PropertyListValue*>> entries;
    for (const auto& [key, value] : dictionary) entries.emplace_back(key, &value);
    return entries;
}

const auto asciiKey = [](BinaryPropertyList& list, const std::string& key) { return list.ascii(key); };

}  // namespace

std::string binaryTextPolyglot(const Dictionary& binary, const Dictionary& text, bool malformed) {
    // Old text is UTF-8, so every byte of the binary list must be too: objects and offsets below 0x80, offsets 2
    // bytes wide, references 9 bytes wide (a reader keeps their low 8) whose first byte, ignored, after the
    // dictionary's marker (0xD_) is 0x80, and the offset table where its offset reads "\xC2\x80".
    constexpr uint64_t table = 0xC280;
    BinaryPropertyList list(9);
    const auto open = list.raw(" /*");
    std::vector<std::pair<std::size_t, std::size_t>> entries;
    for (const auto& [key, value] : binary) entries.emplace_back(list.ascii(key), list.ascii(*value.ifString()));
    // Read as an object, " /*" is a real of one byte, where a real holds 4 or 8.
    if (malformed) entries.emplace_back(list.ascii("Comment"), open);
    const auto reference = [](std::size_t index, char ignored) {
        std::string bytes(1, ignored);
        for (int place = 7; place >= 0; --place) bytes += static_cast<char>(index >> (8 * place) & 0xFF);
        return bytes;
    };
    std::string dictionary(1, static_cast<char>(0xD0 | entries.size()));
    for (const auto& [key, value] : entries) dictionary += reference(key, dictionary.size() == 1 ? '\x80' : '\0');
    for (const auto& [key, value] : entries) dictionary += reference(value, '\0');
    const auto top = list.raw(dictionary);
    const uint64_t strings = list.tableOffset();
    std::string rest = "*/ = x;" + stringsEntries(text) + " /*";
    if (strings >= 0x80 || entries.size() >= 15 || strings + rest.size() > table)
        throw std::invalid_argument("a binary list too large to be written as old text");
    list.raw(rest + std::string(table - strings - rest.size(), ' '));
    std::string bytes = list.bytes(top, {.offsetWidth = 2});
    // The comment that holds the binary objects ends where the strings begin.
    if (bytes.find("*/") != strings) throw std::invalid_argument("a binary list that ends the comment around it");
    return bytes;
}

std::vector<DecoyList> decoyLists(const Dictionary& real, const Dictionary& decoy) {
    std::vector<DecoyList> lists;
    const std::string realPlist = plistElement(real);
    // macOS refuses any internal subset of a DOCTYPE, whatever it holds.
    lists.push_back({"XML, the decoy in a comment of the DOCTYPE",
                     kDeclaration + "<!DOCTYPE plist [<!-- ]>" + plistElement(decoy) + " -->]>" + realPlist, false});
    lists.push_back({"XML, the decoy in an instruction of the DOCTYPE",
                     kDeclaration + "<!DOCTYPE plist [<?x ]>" + plistElement(decoy) + " ?>]>" + realPlist, false});
    lists.push_back({"XML, the decoy first of two values",
                     kDeclaration + "<plist version=\"1.0\">" + dictElement(decoy) + dictElement(real) + "</plist>",
                     false});
    lists.push_back({"XML, an entity declared in the DOCTYPE",
                     kDeclaration + "<!DOCTYPE plist [<!ENTITY decoy \"x\">]>" + realPlist, false});

    // A tag ends at its first ">", quoted or not: to macOS the decoy's keys are "'>" and the key.
    lists.push_back({"XML, each key again with the decoy, its key tag holding a quoted \">\"",
                     kDeclaration + "<plist version=\"1.0\"><dict>" + entriesElement(real) +
                         rekeyed(entriesElement(decoy),
                                 [](const std::string& key) { return "<key a='>'>" + key + "</key>"; }) +
                         "</dict></plist>",
                     true});
    // The last of equal keys wins, and a character reference is the character it names.
    lists.push_back({"XML, the decoy under each key, then the real value under the key written by references",
                     kDeclaration + "<plist version=\"1.0\"><dict>" + entriesElement(decoy) +
                         rekeyed(entriesElement(real),
                                 [](const std::string& key) {
                                     char first[16];
                                     std::snprintf(first, sizeof first, "&#x%X;", static_cast<unsigned char>(key[0]));
                                     return "<key>" + std::string(first) + key.substr(1) + "</key>";
                                 }) +
                         "</dict></plist>",
                     true});
    // Nothing after the first element is read.
    lists.push_back({"XML, the decoy after the root", kDeclaration + realPlist + plistElement(decoy), true});
    // macOS refuses a comment inside a text: the decoy's texts with one, which a conforming parser skips.
    std::string commented = plistElement(decoy);
    for (std::size_t at = 0; (at = commented.find("</string>", at)) != std::string::npos; at += 17) {
        commented.insert(at, "<!---->");
    }
    lists.push_back({"XML, the decoy with a comment inside its texts", kDeclaration + commented, false});

    const auto realEntries = entriesOf(real), decoyEntries = entriesOf(decoy);
    auto both = realEntries;
    both.insert(both.end(), decoyEntries.begin(), decoyEntries.end());
    lists.push_back({"binary, each key again with the decoy", binaryOf(both, asciiKey), true});

    std::vector<std::pair<std::string, const PropertyListValue*>> surrogates = realEntries;
    for (const auto& [key, value] : decoyEntries) surrogates.emplace_back(key + "\x01", value);
    const auto surrogateKey = [](BinaryPropertyList& list, const std::string& key) {
        if (!key.empty() && key.back() == '\x01') return list.utf16(utf16Of(key.substr(0, key.size() - 1)) + u'\xD800');
        return list.ascii(key);
    };
    lists.push_back({"binary, the decoy under keys holding a lone surrogate", binaryOf(surrogates, surrogateKey), true});
    lists.push_back({"binary, header bplist0x, a null value and a number key",
                     binaryOf(realEntries, asciiKey, {.version = 'x'}, true), true});
    lists.push_back({"binary, every number 16 bytes wide",
                     binaryPropertyList(PropertyListValue(real),
                                        {.offsetWidth = 16, .referenceWidth = 16, .numberWidth = 16}),
                     true});
    lists.push_back({"binary, the decoy past a trailer macOS refuses",
                     binaryOf(decoyEntries, asciiKey, {.beforeTrailer = "x"}), false});

    // A strings file whose open comment holds a binary list of the decoy, every byte of it UTF-8 as the text must
    // be: what follows the comment's start is never read as text.
    const std::string strings = " = x;" + stringsEntries(real) + " /*";
    lists.push_back({"a strings file, in its open comment a binary list of references too narrow",
                     utf8BinaryPolyglot(strings, decoy, PolyglotBinary::refusedForItsTrailer), true});
    lists.push_back({"a strings file, in its open comment a binary list refused past its trailer",
                     utf8BinaryPolyglot(strings, decoy, PolyglotBinary::refusedPastItsTrailer), true});
    return lists;
}

}  // namespace veyra::test

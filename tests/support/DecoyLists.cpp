#include "support/DecoyLists.hpp"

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

}  // namespace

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

    std::vector<std::pair<std::string, const PropertyListValue*>> realEntries, decoyEntries, both;
    for (const auto& [key, value] : real) realEntries.emplace_back(key, &value);
    for (const auto& [key, value] : decoy) decoyEntries.emplace_back(key, &value);
    both = realEntries;
    both.insert(both.end(), decoyEntries.begin(), decoyEntries.end());
    const auto asciiKey = [](BinaryPropertyList& list, const std::string& key) { return list.ascii(key); };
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
    std::string strings = " = x;";
    for (const auto& [key, value] : real) {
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
    strings += " /*";
    lists.push_back({"a strings file, in its open comment a binary list of references too narrow",
                     utf8BinaryPolyglot(strings, decoy, PolyglotBinary::refusedForItsTrailer), true});
    lists.push_back({"a strings file, in its open comment a binary list refused past its trailer",
                     utf8BinaryPolyglot(strings, decoy, PolyglotBinary::refusedPastItsTrailer), true});
    return lists;
}

}  // namespace veyra::test

#include "bench/DifferentialGenerators.hpp"

#include "support/DeclaredEncodingLists.hpp"
#include "support/HostileBinaryLists.hpp"
#include "support/HostileTextLists.hpp"
#include "support/HostileXMLLists.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra::bench {

std::vector<DifferentialGenerator> differentialGenerators() {
    using namespace veyra::test;
    return {
        {"plain xml", [](std::mt19937_64& random) { return xmlPropertyList(randomPropertyListValue(random)); }},
        {"plain binary", [](std::mt19937_64& random) { return binaryPropertyList(randomPropertyListValue(random)); }},
        {"conforming xml",
         [](std::mt19937_64& random) { return randomXMLPropertyList(randomPropertyListValue(random), random).bytes; }},
        {"hostile xml", [](std::mt19937_64& random) { return hostileXMLLists(random, 1).front(); }},
        {"declared encodings", declaredEncodingList},
        {"hostile binary", hostileBinaryList},
        {"binary/text polyglot", binaryTextPolyglot},
        {"hostile text", hostileTextList},
        {"text/xml polyglot", textXMLPolyglot},
    };
}

}  // namespace veyra::bench

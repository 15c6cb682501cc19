// Prints our reading of each property-list file given, one line a file, in the form the property-list oracle prints
// CoreFoundation's: `veyra_plist_reading [--launch-list] FILE...` (--launch-list: read with the persistence check's
// limits). Put beside the oracle's output, the two show where our readers and CoreFoundation part.
#include <cstdio>
#include <cstring>
#include <string>

#include "support/PropertyListOracle.hpp"
#include "support/TempDir.hpp"

int main(int argc, char** argv) {
    using namespace veyra::test;
    ReadingMode mode = ReadingMode::parse;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--launch-list") == 0) {
        mode = ReadingMode::launchList;
        first = 2;
    }
    for (int index = first; index < argc; ++index) {
        std::string line;
        try {
            line = ourReading(readFile(argv[index]), mode);
        } catch (const std::exception&) {
            line = "unreadable";
        }
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

#pragma once

// The property-list group (--only plist): Info.plist files of references, of "]]>" and of many short strings, each
// read in process and scanned in an application against a plain one of the same size; and the bundle group (--only
// bundle): the scan of an application whose Info.plist is large and plain against one whose Info.plist is small;
// and the cost group (--only cost): our reader against CoreFoundation's on the same bytes.

#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"

namespace veyra::bench {

// An application whose Info.plist is measured against `plain`'s of the same size, and how its rows name both.
struct ReferencesApp {
    std::string figure;
    fs::path app;
    fs::path plain;
    std::string readBaseline = "plain, same size";
    std::string scanBaseline = "plain Info.plist, same size";
    // A list that a reader may refuse as no well-formed XML: its application is then scanned with its program
    // inferred from the folder, and its rows tell whether it was read.
    bool mayBeRefused = false;
};

// The sets, 8 MiB each (2 MiB with --quick): "&amp;", "&#x41;", plain text with one "&amp;" every 64 bytes,
// "&amp;]]>" and "]]&gt;" repeated against plain text; a list of short strings, one of tiny values ("<false/>") and one
// of short strings with a comment between each two against plain text, and the list of short strings with references
// in every string against the plain one.
std::vector<ReferencesApp> referencesApps(const Options& options, const fs::path& folder);

// PropertyListValue::readFile of each Info.plist against its plain one, interleaved, in this process, quiet and on one
// CPU shared with two busy loops.
void plistReadRows(const Options& options, const std::vector<ReferencesApp>& apps);

// The scan of each application against the same with its plain Info.plist, on one CPU quiet and on one CPU shared
// with two busy loops.
void infoPlistRows(const Options& options, const std::vector<ReferencesApp>& apps, const fs::path& folder);

// The scan of an application whose Info.plist is 8 MiB (2 MiB with --quick) of plain text against the same with one
// of 8 KiB, on one CPU shared with two busy loops.
void bundleRows(const Options& options, const fs::path& folder);

// Lists of 8 MiB (2 MiB with --quick) of one shape each, but for a few binary ones of their own size, read from memory
// by PropertyListValue::parseBounded (as a scan reads an Info.plist), by PropertyListValue::readingsWithin within
// the persistence check's limits (as it reads a launch list), and by CoreFoundation's CFPropertyListCreateWithData
// (the property-list oracle's --time), on one CPU, each reading made and released, in rounds that take turns, the
// fastest of each. XML: one plain string, "&#x41;" references, many keys, an unterminated CDATA section of "]" and of
// ">", one real behind blanks, reals each behind 32 blanks, "<false/>", short strings, an unterminated comment and
// processing instruction, data with junk, empty arrays, UTF-16 (a plain string, lone surrogates) and declared
// encodings of one and two bytes a character; the old text form: a plain string, in UTF-16, "//" comment lines, an
// unterminated comment, empty arrays, lone surrogates as "\U" escapes and in UTF-16; binary: one ASCII string, one
// UTF-16 string of lone surrogates, a dictionary of 349k keys, shared references, and the largest planted launch
// list. Both readers' parses must end alike (ours may refuse for a limit a list CoreFoundation reads). Without the
// oracle (no swiftc), each row says so.
void plistCostRows(const Options& options, const fs::path& folder);

}  // namespace veyra::bench

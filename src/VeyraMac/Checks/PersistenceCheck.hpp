#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether the program starts itself: the launch-agent and launch-daemon property lists that name its path, its
// bundle or its bundle identifier. Writes "persistence.present". Never throws: unreadable folders and unreadable or
// malformed lists are passed over, and hostile ones left unread. Its whole work is bounded: it stops once its stop
// token is set or its own deadline (three quarters into the context's time limit) has passed, also within a list, so
// that it reports what it found before the limit; it reads no list larger than `listSizeCap`, holding more values
// than `listValueCap` or more text than `listTextCap`, or that the reader refuses for another of its limits, and at
// most `readBudget` in all, each list charged its bytes or what its readings built once expanded, whichever costs
// more, the smallest lists first. launchd reads its lists with a reader of its own, so each list is
// read in every storage form that takes its bytes (CoreFoundation's order of forms, and each form alone), and it
// names the program when any of these readings does; when another reading of a list found reads it otherwise,
// naming nothing, the summary says so. When a list was left unread (no reading took it, or, none naming the
// program, one was refused for a limit or is a binary list whose objects are malformed) the summary says so, and
// finding nothing then is info without "persistence.present" (it was not looked for everywhere); so too when the
// subject's bundle identifier could not be read (its Info.plist unread, or the identifier there empty, of another
// type or holding NUL), since a list that names the program by
// that identifier alone cannot be found. Only an empty file, or one whose every reading has no dictionary at the
// top, is no launch list.
// A launch list is any entry of a launch folder whose name ends in ".plist" in any letter case, as launchd loads it; a
// list that cannot be read (other than for being no regular file), or a launch folder that is there and cannot be
// listed, leaves a list unread, which launchd, reading as root, may load.
// A path names the program by the file it leads to: each reference, each word a shell reads in one and each path an
// argument under "EnableGlobbing", or a word a shell expands, leads to (glob(3), "~" the home folder), taken relative to the list's
// "WorkingDirectory" or "/", as launchd starts the job, and looked up in the file system (links and ".." as the
// kernel takes them) names the program when it leads to the program's file, to its bundle or into it. Its text names
// it too, in every spelling of the same path, a shell's included ("$HOME", quotes, escapes, comments, and the argument
// a shell run by a shell reads), with letter case and Unicode normalization folded as APFS folds them, which this
// machine's file system may not. The bundle identifier names a reference where it stands as a whole token, in any of
// these spellings (one without a "." only a reference that is all of it), and a label equal to it or extending it
// after a "."; wherever it stands as an argument that names a bundle (`open -b`/`--bundle`, AppleScript's
// `application id "…"`), any identifier names the program when it is all of that argument. A path shorter than 4
// characters or without a letter or digit names nothing, and an identifier so short is searched for only where it
// stands as such an argument: finding nothing is then no answer either.
class PersistenceCheck final : public EvidenceCheck {
public:
    // Bytes of launch lists one run reads at most, and what each list costs of them at least (so that a crowd of
    // tiny files is bounded as well). A list costs the larger of its bytes and what its readings built once
    // expanded: each one's bytes of text, each copy of a shared one counted, and `valueCost` for each of its values.
    static constexpr std::size_t readBudget = 8u << 20;
    static constexpr std::size_t listCost = 4096;
    // The largest launch list read. Real ones hold a few KiB; a larger one is planted, and is left unread.
    static constexpr std::size_t listSizeCap = 256u << 10;
    // The most values a launch list is read with, counted before any is built (each key and each copy of a shared
    // object counts). Real ones hold tens; a binary list that refers to one object over and over can make the reader
    // build a value for nearly every byte under the size cap, a parse no deadline can cut short. One past this is
    // planted, and is left unread. It bounds the tree alone: a small list that shares one container a few times
    // (as a writer that shares equal objects may write it) can hold more values than bytes and is still read.
    static constexpr std::size_t listValueCap = 4096;
    // What one value costs of the budget: building a value and searching it take about as long as reading and
    // searching a few hundred bytes of text (0.4 to 0.6 µs against some 2.3 ns a byte), so that a list at the value
    // cap costs an eighth of the budget. Real lists hold tens.
    static constexpr std::size_t valueCost = 256;
    // The most bytes of text (strings and data) a launch list is read with, counted as the list is expanded, before
    // anything is built or folded: each reference to a shared string counts its whole text. Real ones hold a few KiB;
    // a binary list of a few values can refer to one long path over and over, megabytes to build and fold. One past
    // this is planted, and is left unread. It is what a list at the size cap can hold written out, so an XML list,
    // which shares nothing and holds less text than it has bytes, is never past it.
    static constexpr std::size_t listTextCap = listSizeCap;
    // The most steps one run spends looking paths up in the file system (a component looked up, a link followed, a
    // folder entry read by glob(3)). Real lists name a few paths; a planted one may name thousands, deep and through
    // links. One whose paths could not all be looked up within what is left is unread.
    static constexpr std::size_t lookupSteps = 1u << 16;

    // The standard launch folders under the platform's home folder.
    explicit PersistenceCheck(std::shared_ptr<const Platform> platform = Platform::shared());
    // Other launch folders, searched in order (tests).
    PersistenceCheck(std::vector<std::string> folders, std::shared_ptr<const Platform> platform);

    EvidenceKey key() const override { return EvidenceKey::persistence; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // home + "/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons".
    static std::vector<std::string> standardFolders(const std::string& home);

private:
    std::vector<std::string> folders_;
    std::shared_ptr<const Platform> platform_;
    std::shared_ptr<FileAccess> files_;  // the platform's, else this machine's
};

}  // namespace veyra

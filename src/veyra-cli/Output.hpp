#pragma once

#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Models/EvidenceStatus.hpp"
#include "VeyraCore/Models/HardScore.hpp"

namespace veyra::cli {

// Where a command's text goes: the process's standard output or standard error, or a sink a test reads. Every
// call is one write, so lines written from several threads never interleave inside a line. Copies write to the
// same place and share what befell the writes there.
class Output {
public:
    using Sink = std::function<void(std::string_view)>;

    // A sink that takes every text (a test's).
    explicit Output(Sink sink);
    // Writes to an open file descriptor, each text with a single write (repeated only for a partial write). A write
    // that fails is kept as the output's failure and writes nothing after it, except when the reader has gone (a
    // closed pipe, EPIPE, which ends the program by its signal unless that is ignored): that is no failure, and
    // the writes go on to nowhere.
    static Output fileDescriptor(int descriptor);

    void write(std::string_view text) const;
    // The text and a newline, in one write.
    void line(std::string_view text) const;

    // Pushes what was written on from this process and says whether all of it went: nothing when it did, otherwise
    // the reason the first write that failed gave ("No space left on device"). For a file descriptor, a copy of it
    // is closed, which hands the file's own system what it still holds (a network file system reports a failed
    // write only then).
    std::optional<std::string> finish() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// ANSI emphasis. A painted text is the start sequence, the text and the reset ESC "[0m"; without colour the text
// alone.
enum class Style { dim, bold, red, green, amber };

std::string paint(std::string_view text, Style style, bool color);

// The one-character mark of an evidence status: pass "✔" green, warn "▲" amber, fail "✘" red, info "·" dim,
// neutral "○" dim, skipped "–" dim, error "!" red.
std::string mark(EvidenceStatus status, bool color);

// The word of a hard score, five characters wide: "RED  " red, "AMBER" amber, "GREEN" green; "AMBER" when there is
// no score.
std::string scoreWord(std::optional<HardScore> score, bool color);

// The text padded with spaces to exactly `width` user-perceived characters, or cut to its first `width`. Give it
// the printable form of outside text, so that the columns after it keep their place.
std::string fitted(std::string_view text, std::size_t width);

// The colour decision of the whole program: standard output is a terminal and the environment holds no variable
// named NO_COLOR (whatever its value, the empty one included).
bool decideColor(const std::map<std::string, std::string>& environment, bool standardOutputIsTerminal);

}  // namespace veyra::cli

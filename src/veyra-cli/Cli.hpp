#pragma once

#include <string>
#include <vector>

#include "VeyraCore/Settings/Paths.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "veyra-cli/CliContext.hpp"

namespace veyra::cli {

// Runs one command: the first argument chooses it and the rest are handed to it. Returns the exit status: 0 when
// the command completes, 1 when it fails (its error written as "error: " + description) or parse finds no
// pattern, 2 for a missing command or argument word and an unknown command. What the command printed is then
// pushed to standard output and checked: when it could not all be written, "error: cannot write to standard output: "
// + the reason goes to standard error and a status of 0 becomes 1 (a reader that has gone is no such failure).
int run(CliContext& context);

// Writes the usage text to standard output.
void usage(const CliContext& context);

// The commands, each given the words after its command word; each returns its exit status.
int parse(const CliContext& context, const std::vector<std::string>& words);
int resolve(const CliContext& context, const std::vector<std::string>& words);
// Scans the program at a path, or the one a requester name resolves to, printing each event of the scan as it
// arrives (on standard error with --json, which prints the finished record on standard output).
int scan(const CliContext& context, const std::vector<std::string>& words);
// The installation's health, one row at a time; never fails and takes no words.
int doctor(const CliContext& context);
// The stored scans, newest first, at most "--limit" of them (20 unless it gives a whole number of zero or more).
// Throws when the store cannot be listed.
int history(const CliContext& context, const std::vector<std::string>& words);

// The user's settings from "settings.json" in the paths' data folder, checked with the signing key of the
// context's VEYRA_STORE_INTEGRITY_KEY (never the keychain; none is made). A file that cannot be read gives the
// defaults silently; a tampered one (with a key set, also one whose signature is missing) writes "warning: settings.json was changed outside Veyra; using defaults" to
// standard error and gives the defaults. A key that is set but not base64 of at least one byte (empty included)
// writes "warning: VEYRA_STORE_INTEGRITY_KEY is not a usable key; using default settings" instead and gives the
// defaults whatever the file says. Never fails.
Settings loadSettings(const CliContext& context, const Paths& paths);

}  // namespace veyra::cli

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Support/Command.hpp"

namespace veyra {

// Starts a program that is meant to outlive the call, and usually this process too: a terminal window the user
// works in, a desktop opener. It is the one launch that does not go through `Command::run`, whose time limit would
// end such a program; nothing of it is read and nobody waits for it.
//
// The program is started by a double fork: the middle child starts it and exits at once and is reaped here, so
// the program is never this process's child (no zombie, no wait). It runs in a session of its own with its
// standard streams on /dev/null, default signal dispositions and an empty signal mask, and holds no other
// descriptor of this process. The call returns once the program has been executed, not when it ends.
//
// `executable` is used as given, never searched for; `arguments` do not include the program's name;
// `environment`, when given, is the program's whole environment, else it inherits this process's, as far as it is
// inheritable (Command::inheritable). Throws
// CommandError "not executable: " + path when the path is not an executable file, and "cannot launch " + path +
// ": " + reason when it cannot be started (an argument or an environment entry holding a NUL, or a key holding
// "=", is refused as an invalid argument). Safe to call from any thread.
void launchDetached(const std::string& executable, const std::vector<std::string>& arguments,
                    const std::optional<Command::Environment>& environment = std::nullopt);

}  // namespace veyra

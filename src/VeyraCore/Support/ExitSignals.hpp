#pragma once

#include <string>

namespace veyra {

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT end this process as they would by default (ended by that signal, which a
// shell reports as 128 + its number; no core file), but only once every child of Command::run still running has
// been ended with its process group (Command::endRunningChildren) and the atomic writes under way have put their
// files in place or left no temporary file (finishAtomicWritesForExit). The signals are blocked and taken by a
// thread of their own (sigwait), so nothing runs in a signal handler. A signal this process was started ignoring
// (SIGHUP under nohup, SIGINT and SIGQUIT in a background job) stays ignored. Call it first thing in main, before
// any other thread starts: threads take the blocked signals from the thread that starts them. When no thread can
// be started, the signals keep their dispositions and false is returned.
bool endChildrenOnExitSignals();

// The working folder of a child, removed with everything in it when an exit signal ends this process while the
// folder is listed (after the children are ended), since its owner then never gets to remove it. The owner lists it
// when it makes it and takes it off the list once it has removed it itself.
void removeOnExitSignal(const std::string& folder);
void keepOnExitSignal(const std::string& folder);

// The working folder that the runs of a child share and that outlives each of them: emptied (every entry removed
// through folder handles, never following a link), not removed, when an exit signal ends this process while the
// folder is listed, so that it stays usable for later runs and for other processes. Each run lists it as it
// begins and takes it off as it ends; it stays listed while any run that listed it goes on.
void emptyOnExitSignal(const std::string& folder);
void keepContentsOnExitSignal(const std::string& folder);

}  // namespace veyra

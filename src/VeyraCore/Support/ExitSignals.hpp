#pragma once

namespace veyra {

// Makes SIGINT, SIGTERM and SIGHUP end this process as they would by default (ended by that signal, which a shell
// reports as 128 + its number), but only once every child of Command::run still running has been ended with its
// process group (Command::endRunningChildren). The signals are blocked and taken by a thread of their own
// (sigwait), so nothing runs in a signal handler. A signal this process was started ignoring (SIGHUP under nohup,
// SIGINT in a background job) stays ignored. Call it first thing in main, before any other thread starts: threads
// take the blocked signals from the thread that starts them. When no thread can be started, the signals keep
// their dispositions and false is returned.
bool endChildrenOnExitSignals();

}  // namespace veyra

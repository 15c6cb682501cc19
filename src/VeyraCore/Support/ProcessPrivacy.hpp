#pragma once

namespace veyra {

// Closes this process to the other processes of the same user, the agents and tools it starts among them: on
// Linux it is marked not dumpable, so that its environment, memory and descriptors under /proc belong to root and
// no process of the user can read the keys it holds there or attach to it, and no core file is written. Call it
// first thing in main. Nothing is done elsewhere. True when the mark is set.
bool keepProcessPrivate();

}  // namespace veyra

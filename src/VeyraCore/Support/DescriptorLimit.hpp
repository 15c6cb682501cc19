#pragma once

namespace veyra {

// Where a child between its fork and its exec can neither close a range of descriptors at once nor read the list
// of those it holds, it closes every one below this bound: this process's hard open-file limit. The soft limit
// bounds only the descriptors a process opens, not those it holds, so one above a lowered soft limit is still there
// to close. But never more than 2^20 of them (a limit that high, or none, would have the child make a million calls
// or more while its parent waits). Read before the fork: getrlimit is not a call to make after it.
int descriptorLimit();

}  // namespace veyra

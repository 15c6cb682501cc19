/*
 * On Linux, clears the dumpable flag through prctl; on other systems it reports false.
 */
#include "VeyraCore/Support/ProcessPrivacy.hpp"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace veyra {

bool keepProcessPrivate() {
#if defined(__linux__)
    return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return false;
#endif
}

}  // namespace veyra

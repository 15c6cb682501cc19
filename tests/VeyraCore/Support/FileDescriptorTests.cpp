/*
 * Checks who closes a FileDescriptor: a move hands the descriptor over, the last owner closes it
 * once, release gives it away unclosed, and close empties the holder.
 */
#include "VeyraCore/Support/FileDescriptor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace veyra {
namespace {

// F_GETFD fails on a descriptor that is not open, so -1 means closed.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, ClosesWhatItOwnsOnceAndNothingItGaveAway) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first{raw};
        FileDescriptor second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
    }
    EXPECT_FALSE(isOpen(raw));

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
        FileDescriptor owner{raw};
        EXPECT_EQ(owner.release(), raw);
    }
    EXPECT_TRUE(isOpen(raw));
    FileDescriptor closing{raw};
    EXPECT_EQ(closing.close(), 0);
    EXPECT_FALSE(closing);
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(closing.close(), 0);  // nothing held: nothing closed
}

}  // namespace
}  // namespace veyra

/*
 * Checks that describe turns a captured exception into text: its own message, a file error's path
 * and system text, or a fallback for anything else.
 */
#include "VeyraCore/Support/Error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "VeyraCore/Support/FileError.hpp"

namespace veyra {
namespace {

// Throws the value and captures it while in flight, so describe gets a real exception pointer, as
// a catch-all handler would hand it.
template <class Failure>
std::exception_ptr thrown(Failure failure) {
    try {
        throw failure;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(Error, DescribeGivesTheBestTextAFailureHas) {
    EXPECT_EQ(describe(thrown(DecodingError("bad record"))), "bad record");
    EXPECT_EQ(describe(thrown(FileError::of("cannot open", "/x/y", ENOENT))),
              "cannot open /x/y: No such file or directory");
    EXPECT_EQ(describe(thrown(std::runtime_error("plain"))), "plain");
    EXPECT_EQ(describe(thrown(42)), "unknown error");
    EXPECT_EQ(describe(thrown(42), "the tool failed"), "the tool failed");
    EXPECT_EQ(describe(nullptr), "unknown error");
}

}  // namespace
}  // namespace veyra

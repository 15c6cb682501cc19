/*
 * Checks the JSON form and equality of the dialog model types. DialogOrigin encodes as an object
 * with one case key, system or unverified, and decoding must find exactly one known case key. Rect
 * needs all four of its numbers, and DialogInstance and DialogEvent compare by every field.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Models/DialogEvent.hpp"
#include "VeyraCore/Models/DialogOrigin.hpp"

using namespace veyra;

TEST(DialogOrigin, JSONForm) {
    // Optional origin fields left unset are omitted from the encoding.
    EXPECT_EQ(encodeRecord(DialogOrigin::unverified("Evil")), R"({"unverified":{"owner":"Evil"}})");
    const auto full = DialogOrigin::unverified("Evil", "/tmp/evil", "adhoc");
    EXPECT_EQ(decodeRecord<DialogOrigin>(encodeRecord(full)), full);
    const auto system = DialogOrigin::system("com.apple.UserNotificationCenter");
    EXPECT_EQ(encodeRecord(system), R"({"system":{"bundleID":"com.apple.UserNotificationCenter"}})");
    // An unknown key next to a single case key is ignored.
    EXPECT_EQ(decodeRecord<DialogOrigin>(R"({"system":{"bundleID":"x"},"other":{}})"), DialogOrigin::system("x"));
    // isSystem depends only on the case, not on the bundle ID being non-empty.
    EXPECT_TRUE(DialogOrigin::system("").isSystem());
    EXPECT_FALSE(full.isSystem());
}

TEST(DialogOrigin, ExactlyOneCaseKey) {
    // Two case keys, no key at all, or only an unknown key all fail with the same message.
    for (const char* text : {R"({"system":{"bundleID":"x"},"unverified":{"owner":"y"}})", "{}", R"({"other":1})"}) {
        try {
            decodeRecord<DialogOrigin>(text);
            ADD_FAILURE() << text;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.") << text;
        }
    }
    // owner is required inside unverified.
    EXPECT_THROW(decodeRecord<DialogOrigin>(R"({"unverified":{"path":"/x"}})"), DecodingError);
}

TEST(Rect, RequiresAllFour) {
    const Rect rect{.x = 10, .y = 20.5, .width = 260, .height = 120};
    EXPECT_EQ(decodeRecord<Rect>(encodeRecord(rect)), rect);
    EXPECT_THROW(decodeRecord<Rect>(R"({"x":1,"y":2,"width":3})"), DecodingError);
}

TEST(DialogInstance, EveryFieldCounts) {
    const DialogInstance dialog{.id = "812-4471",
                                .pid = 812,
                                .frame = {.x = 1, .y = 2, .width = 3, .height = 4},
                                .title = "\"Zoom\" would like to access the camera.",
                                .buttons = {"Don't Allow", "Allow"},
                                .origin = DialogOrigin::system("com.apple.UserNotificationCenter")};
    auto numbered = dialog;
    // dialog leaves nativeWindowID unset, so setting it alone must change both equality and the
    // hash.
    numbered.nativeWindowID = 4471;
    EXPECT_NE(dialog, numbered);
    EXPECT_NE(std::hash<DialogInstance>{}(dialog), std::hash<DialogInstance>{}(numbered));
    EXPECT_EQ(DialogEvent::appeared(dialog), DialogEvent::appeared(dialog));
    EXPECT_NE(DialogEvent::closed("a"), DialogEvent::moved("a", {}));
    ASSERT_NE(DialogEvent::moved("a", dialog.frame).as<DialogEvent::Moved>(), nullptr);
}

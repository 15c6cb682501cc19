#include <gtest/gtest.h>

#include "VeyraCore/Store/AnalystSession.hpp"

using namespace veyra;

TEST(AnalystSession, PayloadIsRequiredButMayBeNull) {
    const AnalystSession session{
        .engine = "claude-api",
        .model = "claude-opus-5",
        .payload = JSONValue::object(
            {{"messages", JSONValue::array({JSONValue::object({{"role", "user"}})})}, {"tokens", 9007199254740993LL}})};
    const auto text = encodeRecord(session);
    EXPECT_EQ(
        text,
        R"({"engine":"claude-api","model":"claude-opus-5","payload":{"messages":[{"role":"user"}],"tokens":9007199254740993}})");
    EXPECT_EQ(decodeRecord<AnalystSession>(text), session);

    EXPECT_THROW(decodeRecord<AnalystSession>(R"({"engine":"codex","model":"m"})"), DecodingError);
    const auto nullPayload = decodeRecord<AnalystSession>(R"({"engine":"codex","model":"m","payload":null})");
    EXPECT_TRUE(nullPayload.payload.isNull());
    EXPECT_EQ(encodeRecord(nullPayload), R"({"engine":"codex","model":"m","payload":null})");
    EXPECT_THROW(decodeRecord<AnalystSession>(R"({"model":"m","payload":1})"), DecodingError);
}

/*
 * Tests the registry that offers analyst tools and runs them for a subject given at construction.
 * The tools are listed one per name in byte order, and a later handler of the same name replaces
 * an earlier one. An unknown name or a handler that throws comes back as an object with an error
 * member, never as an exception. The summary of a result is the tool name and a string error,
 * otherwise a string summary, otherwise just the name.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "VeyraCore/Analyst/ToolRegistry.hpp"

using namespace veyra;

namespace {

// A handler that answers with its own tag and what it was given.
ToolHandler taggedHandler(const std::string& name, const std::string& tag) {
    // The result echoes the handler's tag, its input and the subject's path, or JSON null without
    // a subject, so each test can see which handler ran and what it received.
    return ToolHandler{
        .tool = AnalystTool{.name = name, .description = tag},
        .run = [tag](const JSONValue& input, const std::optional<Subject>& subject) {
            return JSONValue::object({{"tag", JSONValue(tag)},
                                      {"input", input},
                                      {"subject", subject ? JSONValue(subject->path) : JSONValue()}});
        },
    };
}

// Builds a subject with only its path set.
Subject subjectAt(const std::string& path) { return Subject::make({.path = path}); }

}  // namespace

// Four handlers give three tools. The description "second" shows that the later duplicate is the
// one kept, and "Zeta" sorts first because upper case comes before lower case.
TEST(ToolRegistry, OffersOneToolPerNameSortedByName) {
    const ToolRegistry registry(std::nullopt, {taggedHandler("virustotal_hash", "vt"),
                                               taggedHandler("lookup_publisher", "first"),
                                               taggedHandler("Zeta", "upper case sorts first"),
                                               taggedHandler("lookup_publisher", "second")});
    const auto tools = registry.tools();
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "Zeta");
    EXPECT_EQ(tools[1].name, "lookup_publisher");
    EXPECT_EQ(tools[1].description, "second");
    EXPECT_EQ(tools[2].name, "virustotal_hash");
}

TEST(ToolRegistry, RunsTheLaterHandlerOfANameWithTheInputAndTheSubject) {
    const ToolRegistry registry(subjectAt("/Applications/Zoom.app/Contents/MacOS/zoom.us"),
                                {taggedHandler("tool", "earlier"), taggedHandler("tool", "later")});
    // Run is given no subject: it comes from the registry's constructor.
    const auto result = registry.run("tool", JSONValue::object({{"team_id", "ABC"}}));
    EXPECT_EQ(result, JSONValue::object({{"tag", "later"},
                                         {"input", JSONValue::object({{"team_id", "ABC"}})},
                                         {"subject", "/Applications/Zoom.app/Contents/MacOS/zoom.us"}}));

    const ToolRegistry withoutSubject(std::nullopt, {taggedHandler("tool", "only")});
    // Without a subject, the handler sees none and answers JSON null.
    EXPECT_EQ(*withoutSubject.run("tool", JSONValue())["subject"], JSONValue());
}

TEST(ToolRegistry, AnUnknownToolIsAnErrorResultAndItsSummaryNamesIt) {
    const ToolRegistry registry(std::nullopt, {taggedHandler("lookup_publisher", "x")});
    const auto result = registry.run("format_disk", JSONValue::object());
    EXPECT_EQ(result, JSONValue::object({{"error", "unknown tool format_disk"}}));
    // An error summary is prefixed with the tool's name.
    EXPECT_EQ(registry.summary(result, "format_disk"), "format_disk: unknown tool format_disk");
}

TEST(ToolRegistry, AThrowingHandlerStillAnswersWithAnErrorResult) {
    ToolHandler throwing{.tool = AnalystTool{.name = "boom"},
                         .run = [](const JSONValue&, const std::optional<Subject>&) -> JSONValue {
                             throw std::runtime_error("disk on fire");
                         }};
    const ToolRegistry registry(std::nullopt, {throwing});
    // The exception's message becomes the error text.
    EXPECT_EQ(registry.run("boom", JSONValue()), JSONValue::object({{"error", "disk on fire"}}));
}

TEST(ToolRegistry, SummaryPrefersTheErrorThenTheSummaryThenTheName) {
    const ToolRegistry registry(std::nullopt, {});
    struct Case {
        JSONValue result;
        std::string expected;
    };
    // Only string members count: a non-string error falls through to a string summary, and a
    // result that is not an object falls back to the name. A summary is used as it stands, without
    // the name prefix an error gets.
    const Case cases[] = {
        {JSONValue::object({{"error", "team_id required"}, {"summary", "ignored"}}), "lookup: team_id required"},
        {JSONValue::object({{"summary", "ABC is Zoom"}, {"known", true}}), "ABC is Zoom"},
        {JSONValue::object({{"known", false}}), "lookup"},
        {JSONValue::object({{"error", 42}, {"summary", 7}}), "lookup"},
        {JSONValue::object({{"error", 42}, {"summary", "fine"}}), "fine"},
        {JSONValue("summary"), "lookup"},
        {JSONValue::array({JSONValue::object({{"summary", "nested"}})}), "lookup"},
        {JSONValue(), "lookup"},
    };
    for (const auto& c : cases) EXPECT_EQ(registry.summary(c.result, "lookup"), c.expected) << c.result.string();
}

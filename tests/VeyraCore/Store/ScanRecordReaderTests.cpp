/*
 * Tests that ScanRecordReader reads record files exactly as the document reader does, meaning the
 * full JSON parse followed by ScanRecord::fromJSON. It must give the same record on every text the
 * document reader accepts and throw DecodingError on every text the document reader refuses. Each
 * test text is made by editing the encoded full record with small string helpers: adding a member
 * first or last, or replacing a known snippet. The last test plants an array longer than
 * JSONValue::maxValues. It checks that members the record does not keep are validated without
 * being built, while kept values still hit the limit. Each test reuses one reader across its
 * cases, so state left over from a refused text would show up in later reads.
 */
#include "VeyraCore/Store/ScanRecordReader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "bench/RealisticRecords.hpp"
#include "support/SampleRecords.hpp"

using namespace veyra;

namespace {

// The nesting a record file is allowed: the values' own allowance and the record's two levels around a payload.
constexpr int kRecordDepth = JSONValue::maxDepth + 2;

// The reading of today's document reader: the whole text as a JSON document, then the record from it.
std::optional<ScanRecord> readThroughDocument(const std::string& text) {
    // Any DecodingError from parsing or from building the record becomes nullopt, so nullopt here
    // means the document reader refuses the text.
    try {
        return ScanRecord::fromJSON(JSONValue::parse(text, kRecordDepth));
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

// Expects the record reader to agree with the document reader on the text: the same record, or both refusing it.
void expectAgreement(ScanRecordReader& reader, const std::string& text, const std::string& what) {
    // The document reader's outcome is the reference: the record reader is judged only by matching
    // it.
    const auto expected = readThroughDocument(text);
    if (expected) {
        // The throw is caught so that a refusal where the document reader succeeded is reported
        // with its description and the loop goes on to the next case.
        try {
            EXPECT_EQ(reader.read(text), *expected) << what;
        } catch (const DecodingError& error) {
            ADD_FAILURE() << what << ": " << error.description();
        }
    } else {
        // When the document reader refuses, the record reader must refuse with the same exception
        // type; returning any record counts as a disagreement.
        EXPECT_THROW(reader.read(text), DecodingError) << what;
    }
}

// The snippets the tests search for, such as "\"fromCache\" : true", rely on this encoding's
// spacing of " : " between key and value.
std::string fileText(const ScanRecord& record) { return JSONFileScanStore::encode(record); }

// `levels` arrays, one inside the other, around a number.
std::string nestedArrays(int levels) {
    // The result nests exactly `levels` deep; for example, nestedArrays(2) gives "[[1]]".
    return std::string(static_cast<std::size_t>(levels), '[') + "1" + std::string(static_cast<std::size_t>(levels), ']');
}

// The text with a member added first or last in the record's object.
std::string withFirst(const std::string& text, const std::string& member) { return "{" + member + "," + text.substr(1); }
// Inserts before the last '}', so trailing white space after the record is kept; for example, {"a"
// : 1} with "b" : 2 becomes {"a" : 1,"b" : 2}.
std::string withLast(const std::string& text, const std::string& member) {
    const auto end = text.rfind('}');
    return text.substr(0, end) + "," + member + text.substr(end);
}
// Only the first occurrence is replaced. A missing snippet is reported as a failure and the text
// is returned unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The round trip is checked twice: the document reader must give back the encoded record, and the
// record reader must give the same.
TEST(ScanRecordReader, ReadsTheBenchmarksRecordsAndAFullRecordAsTheDocumentReaderDoes) {
    ScanRecordReader reader(kRecordDepth);
    bench::RealisticRecords records;
    // Whole seconds keep the encode/decode round trip exact, so the equality checks below can
    // hold.
    const Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());  // as files keep it
    std::vector<ScanRecord> samples = {test::fullRecord(), test::sampleRecord()};
    // Sixty generated records, each stamped 7 minutes earlier than the one before.
    for (int i = 0; i < 60; ++i) samples.push_back(records.next(now - std::chrono::minutes(7 * i)));
    for (const auto& record : samples) {
        const auto text = fileText(record);
        const auto expected = readThroughDocument(text);
        // EXPECT rather than ASSERT lets the remaining samples run, and the continue avoids
        // dereferencing an empty optional.
        EXPECT_TRUE(expected);
        if (!expected) continue;
        EXPECT_EQ(*expected, record);
        EXPECT_EQ(reader.read(text), record);
    }
}

TEST(ScanRecordReader, OddButValidTextsReadAsTheDocumentReaderReadsThem) {
    ScanRecordReader reader(kRecordDepth);
    const ScanRecord record = test::fullRecord();
    const std::string full = fileText(record);
    // The compact form has no spaces, so the snippet-based edits below are made on the spaced file
    // text instead.
    const std::string compact = encodeRecord(record);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"compact text", compact},
        {"tabs, carriage returns and spaces around everything", " \t\r\n" + replaced(full, " : ", "\t:\r\n ") + "\n\t "},
        {"unknown members of every kind, nested",
         withFirst(full, R"("unknown" : {"a" : [1, -2.5e-3, true, false, null, "\u00e9\ud83d\ude00\/"], "b" : {}})")},
        {"an unknown member inside a nested record", replaced(full, "\"confidence\" : \"high\"",
                                                               "\"confidence\" : \"high\", \"extra\" : [[], {}]")},
        {"a repeated key keeps its last value", withLast(full, R"("engine" : "codex")")},
        {"a repeated record is read anew, not merged",
         withLast(full, R"("deterministicHeadline" : {"title" : "t", "sentence" : "s", "source" : "x"})")},
        {"a repeated optional member that is null the second time", withLast(full, R"("subject" : null)")},
        {"null optional members", withLast(withLast(full, R"("verdict" : null)"), R"("finishedAt" : null)")},
        {"escapes in every string", replaced(full, "\"Why?\"", R"("\u0057hy\t\"now\"\\\u00e9?")")},
        {"an integer written with an exponent", replaced(full, "\"outputTokens\" : 512", "\"outputTokens\" : 5.12e2")},
        {"the largest 64-bit integer", replaced(full, "\"inputTokens\" : 9000000000123",
                                                "\"inputTokens\" : 9223372036854775807")},
        {"a negative zero", replaced(full, "\"outputTokens\" : 512", "\"outputTokens\" : -0")},
        {"a date with a fraction and an offset",
         replaced(full, "\"startedAt\" : \"2025-03-01T14:05:09Z\"", "\"startedAt\" : \"2025-03-01T16:05:09.250+02:00\"")},
        {"an identifier in lower case", replaced(full, record.id.uuidString(), record.id.lowercasedString())},
        // The record, the session and the payload hold the arrays: the text nests exactly as deep as allowed.
        {"a payload nested as deep as allowed",
         replaced(full, R"("payload" : {)", R"("payload" : {"deep" : )" + nestedArrays(kRecordDepth - 3) + ",")},
        {"a skipped member nested as deep as allowed",
         withFirst(full, "\"unknown\" : " + nestedArrays(kRecordDepth - 1))},
        // The first value of a repeated key is of the wrong kind: only the last one counts.
        {"a repeated key whose first value is of the wrong kind", withFirst(full, R"("inputTokens" : "many")")},
        {"a repeated record whose first value is broken", withFirst(full, R"("prompt" : {"title" : 1})")},
        {"a member refused twice before its last value",
         withFirst(withFirst(full, R"("inputTokens" : [])"), R"("inputTokens" : {"a" : 1})")},
        {"a repeated key written with escapes the first time", withFirst(full, R"("input\u0054okens" : "many")")},
        {"a repeated list whose first value holds an element of the wrong kind",
         withFirst(full, R"("candidates" : [{"path" : "x"}, 1, {"a" : []}])")},
        {"a repeated list of texts whose first value holds a number",
         replaced(full, "\"suggested_questions\" : [", "\"suggested_questions\" : [\"a\", 1, \"b\"], \"suggested_questions\" : [")},
        {"a repeated fact whose first value is no text",
         replaced(full, "\"sha256\" : \"ab12\"", "\"sha256\" : 12, \"sha256\" : \"ab12\"")},
    };
    // Agreement alone would also pass if both readers refused; the no-throw check makes each of
    // these texts required to be read.
    for (const auto& c : cases) {
        expectAgreement(reader, c.text, c.what);
        EXPECT_NO_THROW(reader.read(c.text)) << c.what;
    }
    // The last value of a repeated key wins: appended, "codex" replaces the record's engine.
    EXPECT_EQ(reader.read(withLast(full, R"("engine" : "codex")")).engine, "codex");
    // Prepended, "codex" is overridden by the record's own later value, "claude-api".
    EXPECT_EQ(reader.read(withFirst(full, R"("engine" : "codex")")).engine, "claude-api");
}

// Every case edits a valid record so that exactly one thing is broken, and the reader must refuse
// it just as the document reader does.
TEST(ScanRecordReader, BrokenTextsAreRefusedAsTheDocumentReaderRefusesThem) {
    ScanRecordReader reader(kRecordDepth);
    const std::string full = fileText(test::fullRecord());
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"nothing", ""},
        {"only white space", " \n"},
        {"cut short", full.substr(0, full.size() / 2)},
        {"cut before the last brace", full.substr(0, full.size() - 1)},
        {"text after the record", full + " {}"},
        {"an array instead of a record", "[" + full + "]"},
        {"a trailing comma in a skipped member", withFirst(full, R"("unknown" : [1, ])")},
        {"a control character in a skipped string", withFirst(full, "\"unknown\" : \"a\x01\"")},
        {"bytes that are not UTF-8 in a skipped string", withFirst(full, "\"unknown\" : \"\xff\"")},
        {"a lone surrogate in a skipped string", withFirst(full, R"("unknown" : "\ud800")")},
        {"a number out of range in a skipped member", withFirst(full, R"("unknown" : 1e400)")},
        {"a number with a leading zero", withFirst(full, R"("unknown" : 01)")},
        {"a skipped member nested too deep", withFirst(full, "\"unknown\" : " + nestedArrays(kRecordDepth))},
        {"a payload nested too deep",
         replaced(full, R"("payload" : {)", R"("payload" : {"deep" : )" + nestedArrays(kRecordDepth - 2) + ",")},
        {"a required member missing", replaced(full, R"("fromCache" : true,)", "")},
        {"a required member null", withLast(full, R"("fromCache" : null)")},
        {"a repeated key whose last value is of the wrong kind", withLast(full, R"("inputTokens" : "many")")},
        {"an integer with a fraction", replaced(full, "\"outputTokens\" : 512", "\"outputTokens\" : 1.5")},
        {"an integer beyond 64 bits", replaced(full, "\"outputTokens\" : 512", "\"outputTokens\" : 9223372036854775808")},
        {"a raw value in capitals", replaced(full, "\"userDecision\" : \"allowed\"", "\"userDecision\" : \"Allowed\"")},
        {"a date without its zone", replaced(full, "\"startedAt\" : \"2025-03-01T14:05:09Z\"",
                                              "\"startedAt\" : \"2025-03-01T14:05:09\"")},
        {"an identifier that is no UUID", replaced(full, "\"id\" : \"", "\"id\" : \"x")},
        {"a process identifier beyond 32 bits", replaced(full, "\"pid\" : 4242", "\"pid\" : 4294967296")},
        {"a fact that is no text", replaced(full, "\"sha256\" : \"ab12\"", "\"sha256\" : 12")},
        {"a record in a list that is no object", replaced(full, "\"candidates\" : [", "\"candidates\" : [1, ")},
        {"a text in a list that is no text",
         replaced(full, "\"suggested_questions\" : [", "\"suggested_questions\" : [1, ")},
        {"a repeated key written with escapes the last time", withLast(full, R"("input\u0054okens" : "many")")},
        {"a refused member repeated after another refused member",
         withLast(withLast(full, R"("input\u0054okens" : "many")"), R"("output\u0054okens" : 1)")},
        {"a misspelt literal", replaced(full, "\"fromCache\" : true", "\"fromCache\" : ture")},
    };
    // Checking the document reader first makes sure each case really is broken; then agreement
    // requires the record reader to throw.
    for (const auto& c : cases) {
        EXPECT_EQ(readThroughDocument(c.text), std::nullopt) << c.what;
        expectAgreement(reader, c.text, c.what);
    }
    // A good record right after the broken ones: nothing of them is left in the reader.
    EXPECT_EQ(reader.read(full), readThroughDocument(full));
}

// A planted run of zeros, more than any document read whole may hold: what the record does not keep is checked
// without building it, so the record around it is read.
TEST(ScanRecordReader, RunsOfZerosTheRecordDoesNotKeepAreCheckedWithoutBuildingThem) {
    // These texts exceed the limit of a whole-document parse, so agreement with
    // readThroughDocument cannot be the measure; results are compared to the record directly.
    ScanRecordReader reader(kRecordDepth);
    const ScanRecord record = test::fullRecord();
    const std::string full = fileText(record);
    // "[0" followed by maxValues more ",0" gives maxValues + 1 zeros, one more than
    // JSONValue::parse accepts.
    std::string zeros = "[0";
    for (std::size_t i = 0; i < JSONValue::maxValues; ++i) zeros += ",0";
    zeros += "]";
    // Confirms the planted array really is over the limit; otherwise the cases below would prove
    // nothing.
    ASSERT_THROW(JSONValue::parse(zeros), DecodingError);

    const struct {
        const char* what;
        std::string text;
    } read[] = {
        {"in an unknown member", withFirst(full, "\"unknown\" : " + zeros)},
        {"in an unknown member beside a repeated key",
         withFirst(withFirst(full, R"("inputTokens" : "many")"), "\"unknown\" : " + zeros)},
        {"as a list of records that is repeated", withFirst(full, "\"candidates\" : " + zeros)},
        {"as a list of texts that is repeated",
         replaced(full, "\"suggested_questions\" : [", "\"suggested_questions\" : " + zeros + ", \"suggested_questions\" : [")},
    };
    // In each of these, the zeros sit in a member that is skipped or in an earlier value of a
    // repeated key, so the stored record comes back unchanged.
    for (const auto& c : read) EXPECT_EQ(reader.read(c.text), record) << c.what;

    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"as the whole text", zeros},
        {"as the last of a repeated list", withLast(full, "\"candidates\" : " + zeros)},
        {"in a payload, cut short",
         replaced(full, R"("payload" : {)", R"("payload" : {"zeros" : )" + zeros.substr(0, zeros.size() - 1) + ",")},
        {"in an unknown member, cut short", withFirst(full, "\"unknown\" : " + zeros.substr(0, zeros.size() - 1))},
    };
    // In each of these, the zeros are either the value actually used, or the text is cut short
    // inside them, so the reader must throw.
    for (const auto& c : refused) EXPECT_THROW(reader.read(c.text), DecodingError) << c.what;
    // The same reader still reads a good record after the refusals.
    EXPECT_EQ(reader.read(full), record);

    // In a payload, which is kept whole: the record is read without its session.
    ScanRecord withoutSession = record;
    // The expected result differs from the record only in its session; every other member must
    // still be read.
    withoutSession.analystSession.reset();
    EXPECT_EQ(reader.read(replaced(full, R"("payload" : {)", R"("payload" : {"zeros" : )" + zeros + ",")),
              withoutSession);
    // A final read shows the oversized payload left nothing behind in the reader.
    EXPECT_EQ(reader.read(full), record);
}

}  // namespace

#pragma once

#include <memory>
#include <string_view>

#include "VeyraCore/Store/ScanRecord.hpp"

namespace veyra {

// Reads the text of a record file straight into a ScanRecord, without building the JSON document first: the history
// store reads thousands of them at once. The result is exactly that of JSONValue::parse followed by
// ScanRecord::fromJSON (with ISO-8601 dates): the same record from the same text, and a DecodingError for the same
// texts. The whole text must be JSON, members that are skipped included; unknown keys are ignored; a repeated key
// keeps its last value; integers are exact to 64 bits; arrays and objects nest no deeper than the allowance.
//
// Texts it does not read to the end in one pass (anything broken, odd or unusual, such as a member of the wrong
// kind that a later repetition of the key replaces) are read again the long way, which has the last word.
//
// A reader keeps its working memory from one text to the next, so that reading many records in a row leaves
// nothing behind but the records: use one reader per thread.
class ScanRecordReader {
public:
    // `allowedDepth`: the nesting allowed to the whole text, as JSONValue::parse takes it.
    explicit ScanRecordReader(int allowedDepth);
    ~ScanRecordReader();
    ScanRecordReader(const ScanRecordReader&) = delete;
    ScanRecordReader& operator=(const ScanRecordReader&) = delete;

    ScanRecord read(std::string_view text);

    // The one pass alone: throws DecodingError for everything it does not read to the end, including texts the
    // long way reads well. For tests that show which texts take which way.
    ScanRecord readDirectly(std::string_view text);

    struct Buffers;

private:
    int allowedDepth_;
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace veyra

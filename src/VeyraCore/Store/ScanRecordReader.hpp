#pragma once

#include <memory>
#include <string_view>

#include "VeyraCore/Store/ScanRecord.hpp"

namespace veyra {

// Reads the text of a record file straight into a ScanRecord, without building the JSON document first: the history
// store reads thousands of them at once, and some may be planted. It reads as JSONValue::parse followed by
// ScanRecord::fromJSON (with ISO-8601 dates) would: the same record from the same text, and a DecodingError for the
// texts that do not hold one. The whole text must be JSON, members that are skipped included; unknown keys are
// ignored; a repeated key keeps its last value; integers are exact to 64 bits; arrays and objects nest no deeper than
// the allowance. What the record does not keep (unknown members, the rest of a list that is refused) is checked
// without building any value of it, so a text costs the memory of the record it holds. An analyst session's
// payload is kept whole, up to JSONValue::maxValues values: a record whose session holds more is read without its
// session (where JSONValue::parse refuses the whole text), keeping its verdict and its cost.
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

    struct Buffers;

private:
    ScanRecord read(std::string_view text, bool leavingOutSessions);

    std::unique_ptr<Buffers> buffers_;
};

}  // namespace veyra

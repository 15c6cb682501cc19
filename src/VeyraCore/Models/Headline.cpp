/*
 * Hashes a headline and writes or reads it as a JSON object of three strings: title, sentence and
 * source.
 */
#include "VeyraCore/Models/Headline.hpp"

namespace veyra {

std::size_t Headline::hash() const { return hashFields(title, sentence, source); }

JSONValue Headline::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("title", title).set("sentence", sentence).set("source", source);
    return writer.build();
}

namespace {

// All three keys are read as plain strings; the source is not checked against any fixed set of
// names.
Headline readHeadline(const ObjectReader& reader) {
    return Headline{
        .title = reader.string("title"), .sentence = reader.string("sentence"), .source = reader.string("source")};
}

}  // namespace

Headline Headline::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readHeadline(ObjectReader(value, "Headline", options));
}

// Moves the JSON into the reader; decoding is otherwise identical to the copying overload.
Headline Headline::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readHeadline(ObjectReader(std::move(value), "Headline", options));
}

}  // namespace veyra

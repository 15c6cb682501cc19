#include "VeyraCore/Models/Headline.hpp"

namespace veyra {

std::size_t Headline::hash() const { return hashFields(title, sentence, source); }

JSONValue Headline::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("title", title).set("sentence", sentence).set("source", source);
    return writer.build();
}

Headline Headline::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "Headline", options);
    return Headline{
        .title = reader.string("title"), .sentence = reader.string("sentence"), .source = reader.string("source")};
}

}  // namespace veyra

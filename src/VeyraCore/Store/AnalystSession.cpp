#include "VeyraCore/Store/AnalystSession.hpp"

namespace veyra {

std::size_t AnalystSession::hash() const { return hashFields(engine, model, payload); }

JSONValue AnalystSession::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("engine", engine).set("model", model).set("payload", payload);
    return writer.build();
}

namespace {

AnalystSession readAnalystSession(const ObjectReader& reader) {
    return AnalystSession{
        .engine = reader.string("engine"),
        .model = reader.string("model"),
        .payload = reader.takeValue("payload"),
    };
}

}  // namespace

AnalystSession AnalystSession::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readAnalystSession(ObjectReader(value, "AnalystSession", options));
}

AnalystSession AnalystSession::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readAnalystSession(ObjectReader(std::move(value), "AnalystSession", options));
}

}  // namespace veyra

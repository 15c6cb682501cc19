#include "VeyraCore/Store/AnalystSession.hpp"

namespace veyra {

std::size_t AnalystSession::hash() const { return hashFields(engine, model, payload); }

JSONValue AnalystSession::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("engine", engine).set("model", model).set("payload", payload);
    return writer.build();
}

AnalystSession AnalystSession::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "AnalystSession", options);
    return AnalystSession{
        .engine = reader.string("engine"),
        .model = reader.string("model"),
        .payload = reader.value("payload"),
    };
}

}  // namespace veyra

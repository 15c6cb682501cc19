#include "VeyraCore/Models/SubjectCandidate.hpp"

#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

std::size_t SubjectCandidate::hash() const { return hashFields(path, pid, strategy, rawValue(confidence)); }

JSONValue SubjectCandidate::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("path", path).setOptional("pid", pid).set("strategy", strategy).set("confidence", rawValue(confidence));
    return writer.build();
}

namespace {

SubjectCandidate readSubjectCandidate(const ObjectReader& reader) {
    return SubjectCandidate{
        .path = reader.string("path"),
        .pid = readOptionalPID(reader, "pid"),
        .strategy = reader.string("strategy"),
        .confidence = reader.enumeration<Confidence>("confidence", parseConfidence),
    };
}

}  // namespace

SubjectCandidate SubjectCandidate::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readSubjectCandidate(ObjectReader(value, "SubjectCandidate", options));
}

SubjectCandidate SubjectCandidate::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readSubjectCandidate(ObjectReader(std::move(value), "SubjectCandidate", options));
}

}  // namespace veyra

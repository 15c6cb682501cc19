#include "VeyraCore/Models/Subject.hpp"

#include <limits>

#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

std::size_t ResolverOutcome::hash() const { return hashFields(strategy, rawValue(confidence)); }

JSONValue ResolverOutcome::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("strategy", strategy).set("confidence", rawValue(confidence));
    return writer.build();
}

namespace {

ResolverOutcome readResolverOutcome(const ObjectReader& reader) {
    return ResolverOutcome{
        .strategy = reader.string("strategy"),
        .confidence = reader.enumeration<Confidence>("confidence", parseConfidence),
    };
}

}  // namespace

ResolverOutcome ResolverOutcome::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readResolverOutcome(ObjectReader(value, "ResolverOutcome", options));
}

ResolverOutcome ResolverOutcome::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readResolverOutcome(ObjectReader(std::move(value), "ResolverOutcome", options));
}

std::optional<int32_t> readOptionalPID(const ObjectReader& reader, std::string_view key) {
    const auto number = reader.optionalInteger(key);
    if (!number) return std::nullopt;
    if (*number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
        reader.fail(key, "number does not fit in a 32-bit process identifier");
    return static_cast<int32_t>(*number);
}

Subject Subject::make(Fields fields) {
    std::string displayName = fields.displayName ? std::move(*fields.displayName) : lastPathComponent(fields.path);
    return Subject{
        .path = std::move(fields.path),
        .pid = fields.pid,
        .bundleID = std::move(fields.bundleID),
        .displayName = std::move(displayName),
        .version = std::move(fields.version),
        .bundlePath = std::move(fields.bundlePath),
        .resolver = std::move(fields.resolver),
    };
}

std::size_t Subject::hash() const {
    return hashFields(path, pid, bundleID, displayName, version, bundlePath, resolver);
}

JSONValue Subject::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("path", path)
        .setOptional("pid", pid)
        .setOptional("bundleID", bundleID)
        .set("displayName", displayName)
        .setOptional("version", version)
        .setOptional("bundlePath", bundlePath)
        .setRecord("resolver", resolver);
    return writer.build();
}

namespace {

Subject readSubject(const ObjectReader& reader) {
    return Subject{
        .path = reader.string("path"),
        .pid = readOptionalPID(reader, "pid"),
        .bundleID = reader.optionalString("bundleID"),
        .displayName = reader.string("displayName"),
        .version = reader.optionalString("version"),
        .bundlePath = reader.optionalString("bundlePath"),
        .resolver = reader.record<ResolverOutcome>("resolver"),
    };
}

}  // namespace

Subject Subject::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readSubject(ObjectReader(value, "Subject", options));
}

Subject Subject::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readSubject(ObjectReader(std::move(value), "Subject", options));
}

}  // namespace veyra

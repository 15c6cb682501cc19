#include "VeyraCore/Platform/RunningProcess.hpp"

#include <limits>

#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

namespace {

int32_t readInt32(const ObjectReader& reader, std::string_view key) {
    const int64_t value = reader.integer(key);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        reader.fail(key, "number " + std::to_string(value) + " does not fit in a 32-bit integer");
    }
    return static_cast<int32_t>(value);
}

}  // namespace

RunningProcess::RunningProcess(Fields fields)
    : pid(fields.pid),
      ppid(fields.ppid),
      path(std::move(fields.path)),
      name(lastPathComponent(path)),
      bundleID(std::move(fields.bundleID)),
      localizedName(std::move(fields.localizedName)),
      isApplication(fields.isApplication),
      startedAt(fields.startedAt) {}

JSONValue RunningProcess::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("pid", static_cast<int64_t>(pid))
        .set("ppid", static_cast<int64_t>(ppid))
        .set("path", path)
        .set("name", name)
        .setOptional("bundleID", bundleID)
        .setOptional("localizedName", localizedName)
        .set("isApplication", isApplication)
        .setOptional("startedAt", startedAt);
    return writer.build();
}

RunningProcess RunningProcess::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const ObjectReader reader(value, "RunningProcess", options);
    RunningProcess process;
    process.pid = readInt32(reader, "pid");
    process.ppid = readInt32(reader, "ppid");
    process.path = reader.string("path");
    process.name = reader.string("name");
    process.bundleID = reader.optionalString("bundleID");
    process.localizedName = reader.optionalString("localizedName");
    process.isApplication = reader.boolean("isApplication");
    process.startedAt = reader.optionalDate("startedAt");
    return process;
}

std::size_t RunningProcess::hash() const {
    return hashFields(pid, ppid, path, name, bundleID, localizedName, isApplication, startedAt);
}

}  // namespace veyra

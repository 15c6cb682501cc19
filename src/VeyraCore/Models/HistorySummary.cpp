/*
 * Hashes a history summary and converts it to and from a JSON object. The three counts and
 * sameFileTimes are always written; the dates and publisher name go through the optional setter,
 * and the three enum fields are written only when present, as their text. Reading mirrors this
 * with optional readers for every optional field, so an absent key comes back as nullopt.
 */
#include "VeyraCore/Models/HistorySummary.hpp"

namespace veyra {

// Hashes all ten fields in declaration order, matching what defaulted equality compares.
std::size_t HistorySummary::hash() const {
    return hashFields(timesSeen, timesAllowed, timesDenied, lastSeen, lastVerdict, sameFileTimes, sameFileLastSeen,
                      sameFileLastVerdict, sameFileLastDecision, publisherName);
}

JSONValue HistorySummary::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("timesSeen", timesSeen)
        .set("timesAllowed", timesAllowed)
        .set("timesDenied", timesDenied)
        .setOptional("lastSeen", lastSeen)
        .set("sameFileTimes", sameFileTimes)
        .setOptional("sameFileLastSeen", sameFileLastSeen)
        .setOptional("publisherName", publisherName);
    // Each optional enum must be turned into text before writing, so it is set only when present
    // and its key is otherwise left out.
    if (lastVerdict) writer.set("lastVerdict", rawValue(*lastVerdict));
    if (sameFileLastVerdict) writer.set("sameFileLastVerdict", rawValue(*sameFileLastVerdict));
    if (sameFileLastDecision) writer.set("sameFileLastDecision", rawValue(*sameFileLastDecision));
    return writer.build();
}

HistorySummary HistorySummary::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "HistorySummary", options);
    // Designated initialisers must follow declaration order, which is why lastVerdict is read
    // between lastSeen and sameFileTimes although it is written last; there is no moving overload
    // here.
    return HistorySummary{
        .timesSeen = reader.integer("timesSeen"),
        .timesAllowed = reader.integer("timesAllowed"),
        .timesDenied = reader.integer("timesDenied"),
        .lastSeen = reader.optionalDate("lastSeen"),
        .lastVerdict = reader.optionalEnumeration<VerdictKind>("lastVerdict", parseVerdictKind),
        .sameFileTimes = reader.integer("sameFileTimes"),
        .sameFileLastSeen = reader.optionalDate("sameFileLastSeen"),
        .sameFileLastVerdict = reader.optionalEnumeration<VerdictKind>("sameFileLastVerdict", parseVerdictKind),
        .sameFileLastDecision = reader.optionalEnumeration<UserDecision>("sameFileLastDecision", parseUserDecision),
        .publisherName = reader.optionalString("publisherName"),
    };
}

}  // namespace veyra

#pragma once

#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// The resumable state of one analyst conversation, stored with the scan. The payload's shape is the analyst's own.
struct AnalystSession {
    std::string engine{};  // the id of the analyst that made it
    std::string model{};
    JSONValue payload{};

    friend bool operator==(const AnalystSession&, const AnalystSession&) = default;
    std::size_t hash() const;

    // "engine", "model" and "payload" are all required when reading; a null payload reads as the null value.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    static AnalystSession fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static AnalystSession fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::AnalystSession);

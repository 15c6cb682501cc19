#include "VeyraCore/Evidence/VirusTotal.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

const std::string nothingFlagged = "known to VirusTotal, no engine flags it";

// A count as published: a number truncated toward zero; anything else, a number beyond 64 bits, or one below zero
// (no engine can flag a file a negative number of times) is 0.
int64_t count(const JSONValue& stats, std::string_view name) {
    const JSONValue* member = stats[name];
    if (member == nullptr) return 0;
    const auto exact = member->exactInteger();
    return std::max<int64_t>(exact ? *exact : member->intValue().value_or(0), 0);
}

// The exact sum, then clamped: saturating step by step would depend on the order of the counts.
int64_t clampedSum(std::initializer_list<int64_t> values) {
    __int128 total = 0;
    for (int64_t value : values) total += value;
    return static_cast<int64_t>(std::clamp<__int128>(total, std::numeric_limits<int64_t>::min(),
                                                     std::numeric_limits<int64_t>::max()));
}

const JSONValue* objectMember(const JSONValue* value, std::string_view name) {
    if (value == nullptr || value->ifObject() == nullptr) return nullptr;
    const JSONValue* member = (*value)[name];
    return member != nullptr && member->ifObject() != nullptr ? member : nullptr;
}

}  // namespace

VirusTotal::VirusTotal(std::string baseAddress, std::chrono::milliseconds requestLimit)
    : baseAddress_(std::move(baseAddress)), requestLimit_(requestLimit) {}

std::string VirusTotal::domain() const {
    const auto address = HttpAddress::parse(baseAddress_);
    return address ? address->host : std::string();
}

VirusTotalReport VirusTotal::report(long status, std::string_view body) {
    if (status == 404) return VirusTotalReport{.found = false, .summary = "hash not known to VirusTotal"};
    if (status != 200) throw AnalystError::http(status, decodingUTF8Lossy(body));

    const auto document = JSONValue::parse(body);
    const JSONValue* stats = objectMember(objectMember(objectMember(&document, "data"), "attributes"),
                                          "last_analysis_stats");
    if (stats == nullptr) return VirusTotalReport{.found = true, .summary = nothingFlagged};

    VirusTotalReport result{.found = true,
                            .malicious = count(*stats, "malicious"),
                            .suspicious = count(*stats, "suspicious"),
                            .harmless = count(*stats, "harmless"),
                            .undetected = count(*stats, "undetected"),
                            .summary = nothingFlagged};
    if (result.malicious != 0) {
        const auto total = clampedSum({result.malicious, result.suspicious, result.harmless, result.undetected});
        result.summary = std::to_string(result.malicious) + " of " + std::to_string(total) + " engines flag it";
    }
    return result;
}

VirusTotalReport VirusTotal::lookup(const std::string& sha256, const std::string& apiKey, std::stop_token stop) const {
    const auto url = baseAddress_ + "/api/v3/files/" + sha256;
    if (!HttpAddress::parse(url)) throw HttpError(HttpError::Kind::invalidAddress, "bad VirusTotal address: " + url);
    auto request = HttpRequest::get(url, {{"x-apikey", apiKey}}, HttpLimits::within(requestLimit_));
    request.carriesSecret = true;  // a redirect would hand the key to the host it names
    const auto response = HttpClient{}.fetch(request, HttpClient::defaultMaxBody, std::move(stop));
    return report(response.status, response.body);
}

}  // namespace veyra

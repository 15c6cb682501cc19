#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "VeyraCore/Support/HttpClient.hpp"

namespace veyra {

// What VirusTotal says about one file.
struct VirusTotalReport {
    bool found = false;  // the service knows the file
    int64_t malicious = 0;
    int64_t suspicious = 0;
    int64_t harmless = 0;
    int64_t undetected = 0;
    std::string summary;  // one line for people
};

// The client of VirusTotal's file-report interface. Only a digest leaves the machine, never the file. Keeps no
// state; safe to use from any number of threads at once.
class VirusTotal {
public:
    static constexpr std::string_view publicBaseAddress = "https://www.virustotal.com";

    static constexpr std::chrono::milliseconds defaultRequestLimit{std::chrono::seconds(6)};

    // `requestLimit` bounds one look-up whole, from connecting to the last byte (tests lengthen it).
    explicit VirusTotal(std::string baseAddress = std::string(publicBaseAddress),
                        std::chrono::milliseconds requestLimit = defaultRequestLimit);

    // The service's host, as request lines name it.
    std::string domain() const;

    // Looks the SHA-256 up (GET "<base>/api/v3/files/<sha256>" with the key in "x-apikey", within the request
    // limit, ending early when `stop` is asked to stop; no redirect is followed, so the key reaches no other host). Status 200 gives a found report, 404 a not-found
    // one. Throws AnalystError::http for any other status (a redirect among them),
    // DecodingError for a 200 answer that is not JSON, and HttpError when the address cannot be formed or the
    // transfer fails.
    VirusTotalReport lookup(const std::string& sha256, const std::string& apiKey, std::stop_token stop = {}) const;

    // The report for an answer with this status and body.
    static VirusTotalReport report(long status, std::string_view body);

private:
    std::string baseAddress_;
    std::chrono::milliseconds requestLimit_;
};

}  // namespace veyra

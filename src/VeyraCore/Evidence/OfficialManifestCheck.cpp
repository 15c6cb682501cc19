#include "VeyraCore/Evidence/OfficialManifestCheck.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <exception>
#include <optional>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

constexpr std::size_t rawLimit = 2000;
constexpr auto requestLimit = std::chrono::seconds(4);

// A numeric character: one whose first code point has a numeric type, with any marks that follow it.
bool isNumericText(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    bool first = true;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) return false;
        const bool continues = (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || c == 0x200D ||
                               (c >= 0xFE00 && c <= 0xFE0F);
        if (continues && !first) continue;
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE) return false;
        first = false;
    }
    return true;
}

std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string replacingAll(std::string text, std::string_view placeholder, std::string_view replacement) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + replacement.size())) {
        text.replace(at, placeholder.size(), replacement);
    }
    return text;
}

// The published checksum by the manifest's format, or nothing when it is not there as a text.
std::optional<std::string> publishedChecksum(const JSONValue& manifest, const ManifestSource& source) {
    const JSONValue* value = nullptr;
    if (source.format == "claudeCode") {
        const JSONValue* platforms = manifest.ifObject() ? manifest["platforms"] : nullptr;
        const JSONValue* platform = platforms && platforms->ifObject() ? (*platforms)[source.platformKey] : nullptr;
        value = platform && platform->ifObject() ? (*platform)["checksum"] : nullptr;
    } else {
        value = manifest.ifObject() ? manifest["sha256"] : nullptr;
    }
    if (value == nullptr || value->ifString() == nullptr) return std::nullopt;
    return *value->ifString();
}

}  // namespace

std::optional<std::string> OfficialManifestCheck::versionFromPath(const std::string& path) {
    const auto component = lastPathComponent(path);
    int pieces = 0;
    std::size_t start = 0;
    while (start <= component.size()) {
        const auto end = std::min(component.find('.', start), component.size());
        const std::string_view piece(component.data() + start, end - start);
        if (!piece.empty()) {
            if (!isNumericText(piece)) return std::nullopt;
            ++pieces;
        }
        start = end + 1;
    }
    if (pieces < 2) return std::nullopt;
    return component;
}

std::string OfficialManifestCheck::percentEncodedSegment(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const bool dotSegment = text == "." || text == "..";
    std::string encoded;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || (c == '.' && !dotSegment) || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[c >> 4]);
            encoded.push_back(digits[c & 0x0f]);
        }
    }
    return encoded;
}

EvidenceItem OfficialManifestCheck::run(const Subject& subject, const CheckContext& context,
                                        std::stop_token stop) const {
    auto item = [this](EvidenceStatus status, std::string summary) {
        return EvidenceItem{.key = key(),
                            .status = status,
                            .weight = weight(),
                            .summary = std::move(summary),
                            .raw = std::nullopt,
                            .method = std::nullopt,
                            .durationMs = 0,
                            .facts = {}};
    };

    if (context.settings.localOnly) return EvidenceItem::skipped(key(), weight(), "local-only mode");

    std::vector<std::string> identifiers;
    if (subject.bundleID) identifiers.push_back(*subject.bundleID);
    identifiers.push_back(subject.displayName);
    identifiers.push_back(lastPathComponent(subject.path));
    const auto match = context.publishers.manifestSource(identifiers, subject.path);
    if (!match) return EvidenceItem::skipped(key(), weight(), "no official manifest source for this program");
    const ManifestSource& source = match->manifest;

    const auto version = subject.version ? subject.version : versionFromPath(subject.path);
    if (!version) return EvidenceItem::skipped(key(), weight(), "version unknown, cannot look up the manifest");

    const Stopwatch stopwatch;
    // The manifest is fetched while the file is hashed; the digest is awaited before anything is decided, so a
    // failed digest still wins over a bad address and over whatever the transfer brought.
    auto digestClaim = Sha256Check::askDigest(Sha256Check::executablePath(subject, context), context);

    const auto url = replacingAll(source.urlTemplate, "{version}", percentEncodedSegment(*version));
    const auto address = HttpAddress::parse(url);
    std::optional<HttpResponse> fetched;
    std::exception_ptr transferFailure;
    if (address) {
        try {
            fetched = HttpClient{}.fetch(HttpRequest::get(url, {}, HttpLimits::within(requestLimit)),
                                         HttpClient::defaultMaxBody, stop);
        } catch (...) {
            transferFailure = std::current_exception();
        }
    }
    const auto digest = digestClaim.wait(stop);
    if (!address) return item(EvidenceStatus::error, "bad manifest URL");
    if (transferFailure) std::rethrow_exception(transferFailure);
    const HttpResponse& response = *fetched;

    if (response.status != 200) {
        auto missing = item(EvidenceStatus::info, "no manifest published for version " + *version + " (HTTP " +
                                                      std::to_string(response.status) + ")");
        missing.raw = url;
        missing.method = "GET " + address->host;
        missing.durationMs = stopwatch.elapsedMs();
        return missing;
    }

    const auto manifest = JSONValue::parse(response.body);
    const auto checksum = publishedChecksum(manifest, source);
    if (!checksum) return item(EvidenceStatus::error, "manifest has no checksum for " + source.platformKey);

    const bool matches = lowercasedASCII(*checksum) == lowercasedASCII(digest);
    auto result = matches ? item(EvidenceStatus::pass, "matches " + address->host + " manifest for " + *version +
                                                           " (" + source.platformKey + ")")
                          : item(EvidenceStatus::fail, "DOES NOT match the official " + *version + " release");
    result.raw = decodingUTF8Lossy(std::string_view(response.body).substr(0, rawLimit));
    result.method = "GET " + url;
    result.durationMs = stopwatch.elapsedMs();
    result.facts = {{Fact::manifestMatch, matches ? "true" : "false"}, {Fact::manifestSource, address->host}};
    // The publisher's name is vouched for only by a file that is the publisher's release.
    if (matches) result.facts[Fact::publisherName] = match->publisher.name;
    return result;
}

}  // namespace veyra

#include "bench/RealisticRecords.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "VeyraCore/Store/JSONFileScanStore.hpp"

namespace veyra::bench {

namespace {

struct Generator {
    std::mt19937_64 random{20250301};

    std::string hex(size_t digits) {
        static const char* alphabet = "0123456789abcdef";
        std::string text(digits, '0');
        for (auto& c : text) c = alphabet[random() % 16];
        return text;
    }
    std::string upperHex(size_t digits) {
        std::string text = hex(digits);
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }
    int between(int low, int high) { return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1)); }
};

// Tool output of the kind each check keeps as raw text.
std::string codesignDisplay(Generator& g, const std::string& app, const std::string& team, const std::string& name) {
    std::string text = "Executable=" + app + "/Contents/MacOS/" + name + "\nIdentifier=com.example." + name +
                       "\nFormat=app bundle with Mach-O universal (x86_64 arm64)\nCodeDirectory v=20500 size=" +
                       std::to_string(g.between(10000, 90000)) +
                       " flags=0x10000(runtime) hashes=" + std::to_string(g.between(300, 3000)) +
                       "+7 location=embedded\nHash type=sha256 size=32\nCandidateCDHash sha256=" + g.hex(40) +
                       "\nCandidateCDHashFull sha256=" + g.hex(64) + "\nHash choices=sha256\nCMSDigest=" + g.hex(64) +
                       "\nCMSDigestType=2\nCDHash=" + g.hex(40) + "\nSignature size=9046\nAuthority=Developer ID Application: " +
                       name + " Inc. (" + team +
                       ")\nAuthority=Developer ID Certification Authority\nAuthority=Apple Root CA\nTimestamp=12 Feb 2025 at 09:41:0" +
                       std::to_string(g.between(0, 9)) + "\nInfo.plist entries=38\nTeamIdentifier=" + team +
                       "\nRuntime Version=14.2.0\nSealed Resources version=2 rules=13 files=" +
                       std::to_string(g.between(100, 5000)) + "\nInternal requirements count=1 size=216\n";
    return text;
}

std::string infoPlist(Generator& g, const std::string& name) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
    const char* keys[] = {"CFBundleDevelopmentRegion", "CFBundleExecutable", "CFBundleIconFile", "CFBundleIdentifier",
                          "CFBundleInfoDictionaryVersion", "CFBundleName", "CFBundlePackageType",
                          "CFBundleShortVersionString", "CFBundleSupportedPlatforms", "CFBundleVersion",
                          "DTCompiler", "DTPlatformBuild", "DTPlatformName", "DTPlatformVersion", "DTSDKBuild",
                          "DTSDKName", "DTXcode", "DTXcodeBuild", "LSApplicationCategoryType",
                          "LSMinimumSystemVersion", "NSCameraUsageDescription", "NSMicrophoneUsageDescription",
                          "NSHighResolutionCapable", "NSPrincipalClass", "NSSupportsAutomaticTermination"};
    for (const char* key : keys)
        text += std::string("\t<key>") + key + "</key>\n\t<string>" + name + " value " + g.hex(12) + "</string>\n";
    text += "</dict>\n</plist>\n";
    return text;
}

std::string entitlements(Generator& g) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const char* keys[] = {"com.apple.security.device.camera", "com.apple.security.device.audio-input",
                          "com.apple.security.network.client", "com.apple.security.cs.allow-jit",
                          "com.apple.security.automation.apple-events", "com.apple.security.files.user-selected.read-write",
                          "com.apple.security.personal-information.addressbook", "com.apple.developer.team-identifier"};
    for (const char* key : keys)
        text += std::string("\t<key>") + key + "</key>\n\t<" + (g.random() % 2 ? "true" : "false") + "/>\n";
    text += "</dict>\n</plist>\n";
    return text;
}

std::string lines(Generator& g, const std::string& prefix, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += prefix + " " + std::to_string(g.between(100, 99999)) + " /Users/ann/Library/" + g.hex(16) + " " +
                g.hex(24) + "\n";
    return text;
}

EvidenceItem item(const char* key, EvidenceStatus status, EvidenceWeight weight, std::string summary,
                  std::map<std::string, std::string> facts, std::optional<std::string> raw = {},
                  std::optional<std::string> method = {}, int64_t durationMs = 0) {
    return EvidenceItem{.key = key,
                        .status = status,
                        .weight = weight,
                        .summary = std::move(summary),
                        .raw = std::move(raw),
                        .method = std::move(method),
                        .durationMs = durationMs,
                        .facts = std::move(facts)};
}

// A finished scan: thirteen checks with their tool output, three derivations, a hard score, a verdict.
ScanRecord realisticRecord(Generator& g, const std::vector<std::string>& teams, const std::vector<std::string>& hashes,
                           Date startedAt) {
    const size_t program = g.random() % hashes.size();
    const std::string& team = teams[program % teams.size()];
    const std::string& sha = hashes[program];
    const std::string name = "App" + std::to_string(program);
    const std::string app = "/Applications/" + name + ".app";
    const auto ms = [&] { return static_cast<int64_t>(g.between(1, 900)); };
    using S = EvidenceStatus;
    using W = EvidenceWeight;

    std::vector<EvidenceItem> evidence = {
        item("codesign.identity", S::pass, W::critical, "Developer ID: " + name + " Inc. (" + team + ")",
             {{"signer.kind", "developerID"}, {"signer.teamID", team}, {"signer.name", name + " Inc."},
              {"bundle.id", "com.example." + name}, {"entitlements.hardenedRuntime", "true"}},
             codesignDisplay(g, app, team, name), "codesign -dvvv " + app, ms()),
        item("codesign.verify", S::pass, W::decisive, "signature intact", {{"signature.valid", "true"}},
             app + ": valid on disk\n" + app + ": satisfies its Designated Requirement\n", "codesign --verify --deep --strict " + app, ms()),
        item("spctl", S::pass, W::high, "accepted, notarized", {{"notarized", "true"}},
             app + ": accepted\nsource=Notarized Developer ID\norigin=Developer ID Application: " + name + " Inc. (" + team + ")\n",
             "spctl --assess --type execute -vv " + app, ms()),
        item("revocation", S::pass, W::decisive, "certificate not revoked", {{"signature.revoked", "false"}},
             lines(g, "ocsp", 12), "SecStaticCodeCheckValidity revocation", ms()),
        item("sha256", S::info, W::base, "SHA-256 " + sha.substr(0, 12), {{"sha256", sha}},
             sha + "  " + app + "/Contents/MacOS/" + name + "\n", "shasum -a 256", ms()),
        item("official_manifest", S::pass, W::high, "matches the vendor's release", {{"manifest.match", "true"},
             {"manifest.source", "https://downloads.example.com/" + name + "/releases.json"}, {"publisher.name", name + " Inc."}},
             "{\"version\":\"6." + std::to_string(g.between(0, 9)) + "\",\"sha256\":\"" + sha + "\",\"notes\":\"" + g.hex(400) + "\"}",
             "GET https://downloads.example.com/" + name + "/releases.json", ms()),
        item("quarantine", S::info, W::medium, "downloaded from example.com",
             {{"download.source", "Safari"}, {"download.url", "https://example.com/download/" + name + ".dmg"}},
             "0083;" + g.hex(8) + ";Safari;" + g.upperHex(8) + "-" + g.upperHex(4) + "\n" + lines(g, "whereFrom", 16),
             "xattr -p com.apple.quarantine", ms()),
        item("location", S::pass, W::medium, "in /Applications", {{"location.class", "applications"}}, std::nullopt,
             "path rule", ms()),
        item("parent_chain", S::info, W::low, "launched by launchd", {}, lines(g, "ps", 36), "ps -o pid,ppid,comm", ms()),
        item("persistence", S::info, W::medium, "no launch items", {{"persistence.present", "false"}},
             lines(g, "launchctl", 30), "launchctl list", ms()),
        item("info_plist", S::info, W::medium, name + " " + "6.1",
             {{"bundle.id", "com.example." + name}, {"bundle.version", "6.1"},
              {"declarations.usageDescription", name + " uses the camera for video calls."}},
             infoPlist(g, name), "Contents/Info.plist", ms()),
        item("entitlements", S::info, W::low, "camera, microphone, network",
             {{"entitlements.sandbox", "false"}, {"entitlements.hardenedRuntime", "true"}}, entitlements(g),
             "codesign -d --entitlements - " + app, ms()),
        item("timestamps", S::info, W::low, "installed 40 days ago", {{"file.createdAt", "2025-01-20T08:00:00Z"}},
             lines(g, "stat", 12), "stat -f", ms()),
        item("publisher", S::pass, W::high, name + " Inc. is a known publisher",
             {{"publisher.name", name + " Inc."}, {"publisher.trust", "known"}}),
        item("impersonation", S::pass, W::critical, "no look-alike name", {{"impersonation", "false"}}),
        item("history", S::info, W::low, "seen " + std::to_string(g.between(1, 30)) + " times before", {}),
    };

    ScanRecord record{
        .id = UUID::random(),
        .startedAt = startedAt,
        .finishedAt = startedAt + std::chrono::seconds(g.between(5, 40)),
        .prompt = PermissionPrompt{.title = "\"" + name + "\" would like to access the camera.",
                                   .body = "Allow it to use the camera?",
                                   .requesterName = name,
                                   .service = PermissionService::camera,
                                   .requestPhrase = "access the camera",
                                   .locale = "en",
                                   .detectedAt = startedAt},
        .subject = Subject{.path = app, .bundleID = "com.example." + name, .displayName = name, .version = "6.1",
                           .bundlePath = app,
                           .resolver = ResolverOutcome{.strategy = "running_app_name", .confidence = Confidence::high}},
        .evidence = std::move(evidence),
        .hardScore = HardScoreResult{.score = HardScore::green,
                                     .reasons = {ScoreReason{.code = "signed.notarized", .ref = "spctl",
                                                             .params = {{"publisher", name + " Inc."}}}}},
        .deterministicHeadline = Headline{.title = "Probably fine", .sentence = name + " is notarized by its publisher.",
                                          .source = "deterministic"},
        .verdict = Verdict{.verdict = VerdictKind::legitimate,
                           .confidence = 90,
                           .headline = name + " is the video app it says it is.",
                           .whatItIs = "A video meeting application from " + name + " Inc.",
                           .whyItAsks = "Video calls need the camera.",
                           .fit = Fit::matches,
                           .recommendation = Recommendation::allow,
                           .reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "spctl", .text = "Notarized."},
                                       VerdictReason{.kind = ReasonKind::evidence, .ref = "sha256", .text = "Official build."}},
                           .ifDenied = "Others will not see you in calls.",
                           .suggestedQuestions = {"Can it record me without a call?"},
                           .technicalNotes = "Hardened runtime, Developer ID, notarized."},
        .engine = "claude-api",
        .model = "claude-opus-5",
        .userDecision = g.random() % 3 == 0 ? UserDecision::denied : UserDecision::allowed,
        .inputTokens = g.between(3000, 9000),
        .outputTokens = g.between(300, 900),
        .costUSD = g.between(1, 90) / 1000.0,
    };
    return record;
}

}  // namespace

RealisticRecords::RealisticRecords(uint64_t seed) : random_(seed) {
    Generator g{random_};
    for (int i = 0; i < 200; ++i) teams_.push_back(g.upperHex(10));
    for (int i = 0; i < 1500; ++i) hashes_.push_back(g.hex(64));
    random_ = g.random;
}

ScanRecord RealisticRecords::next(Date startedAt) {
    Generator g{random_};
    ScanRecord record = realisticRecord(g, teams_, hashes_, startedAt);
    random_ = g.random;
    return record;
}

WrittenRecords writeRecords(const std::filesystem::path& folder, int count, uint64_t seed) {
    RealisticRecords records(seed);
    WrittenRecords written;
    const Date now = std::chrono::system_clock::now();
    for (int i = 0; i < count; ++i) {
        const ScanRecord record = records.next(now - std::chrono::minutes(i * 7));
        const std::string text = JSONFileScanStore::encode(record);
        written.bytes += text.size();
        std::ofstream out(folder / JSONFileScanStore::fileName(record.id), std::ios::binary);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write the records in " + folder.string());
        if (i == count / 2) {
            written.team = record.teamID().value_or("");
            written.hash = record.sha256().value_or("");
        }
    }
    return written;
}

}  // namespace veyra::bench

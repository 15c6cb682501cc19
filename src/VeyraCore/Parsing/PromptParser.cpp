#include "VeyraCore/Parsing/PromptParser.hpp"

#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {

namespace {

std::string replacingNoBreakSpaces(std::string_view text) {
    constexpr std::string_view noBreakSpace = "\u00A0";
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        if (text.substr(position, noBreakSpace.size()) == noBreakSpace) {
            out.push_back(' ');
            position += noBreakSpace.size();
        } else {
            out.push_back(text[position++]);
        }
    }
    return out;
}

PromptPattern english(std::string regex, std::optional<int> targetGroup = std::nullopt,
                      std::optional<PermissionService> service = std::nullopt) {
    return PromptPattern{.locale = "en",
                         .regex = std::move(regex),
                         .requesterGroup = 1,
                         .phraseGroup = 2,
                         .targetGroup = targetGroup,
                         .service = service};
}

}  // namespace

PromptParser::PromptParser(std::vector<PromptPattern> patterns) : patterns_(std::move(patterns)) {
    compiled_.reserve(patterns_.size());
    for (const auto& pattern : patterns_) compiled_.push_back(Regex::compile(pattern.regex, {.caseInsensitive = true}));
}

const PromptParser& PromptParser::builtin() {
    static const PromptParser parser(builtinPatterns());
    return parser;
}

const std::vector<PromptPattern>& PromptParser::builtinPatterns() {
    static const std::vector<PromptPattern> patterns = [] {
        std::vector<PromptPattern> rows = {
            english(R"(^[“"](.+?)[”"] wants access to control [“"](.+?)[”"]\.?$)", 2, PermissionService::appleEvents),
            english(R"(^[“"](.+?)[”"] would like to (.+?)\.?$)"),
            english(R"(^[“"](.+?)[”"] wants to (.+?)\.?$)"),
            english(R"(^[“"](.+?)[”"] would like access to (.+?)\.?$)"),
            english(R"(^[“"](.+?)[”"] wants access to (.+?)\.?$)"),
            english(R"(^[“"](.+?)[”"] is requesting (.+?)\.?$)"),
            english(R"(^Allow [“"](.+?)[”"] to (.+?)[.?]?$)"),
            english(R"(^(.+?) wants to ((?:access|use) (?:key|your confidential information stored in) [“"].+?[”"] in your keychain)\.?$)",
                    std::nullopt, PermissionService::keychain),
            english(R"(^(.+?) wants to (make changes)\.?$)", std::nullopt, PermissionService::adminRights),
        };
        rows.push_back(PromptPattern{.locale = "*",
                                     .regex = R"(^[“"״„«](.+?)[”"״“»]\s+(.+)$)",
                                     .requesterGroup = 1,
                                     .phraseGroup = 2,
                                     .targetGroup = std::nullopt,
                                     .service = std::nullopt});
        return rows;
    }();
    return patterns;
}

const std::vector<PromptParser::ServiceKeywords>& PromptParser::serviceKeywords() {
    using S = PermissionService;
    static const std::vector<ServiceKeywords> rows = {
        {S::networkVolumes, {"network volume"}},
        {S::removableVolumes, {"removable volume"}},
        {S::desktopFolder, {"desktop folder"}},
        {S::documentsFolder, {"documents folder"}},
        {S::downloadsFolder, {"downloads folder"}},
        {S::fullDiskAccess, {"full disk"}},
        {S::screenCapture,
         {"record this computer's screen", "record this computer’s screen", "screen recording", "screen and audio"}},
        {S::inputMonitoring, {"keystrokes", "input monitoring"}},
        {S::accessibility, {"accessibility features", "control this computer"}},
        {S::speechRecognition, {"speech recognition"}},
        {S::appleEvents, {"data from other apps", "control", "apple events"}},
        {S::camera, {"camera"}},
        {S::microphone, {"microphone"}},
        {S::contacts, {"contacts"}},
        {S::calendar, {"calendar"}},
        {S::reminders, {"reminders"}},
        {S::photos, {"photos", "photo library"}},
        {S::bluetooth, {"bluetooth"}},
        {S::localNetwork, {"local network"}},
        {S::location, {"location"}},
        {S::keychain, {"keychain"}},
        {S::adminRights, {"make changes"}},
    };
    return rows;
}

std::optional<ParsedPrompt> PromptParser::parse(std::string_view title, const std::optional<std::string>&) const {
    const auto normalised = trimmingWhitespaceAndNewlines(replacingNoBreakSpaces(title));
    for (std::size_t index = 0; index < patterns_.size(); ++index) {
        const auto& pattern = patterns_[index];
        const auto& regex = compiled_[index];
        if (!regex) continue;
        const auto match = regex->firstMatch(normalised);
        if (!match) continue;
        const auto groupText = [&](int group) -> std::optional<std::string> {
            if (group < 0) return std::nullopt;
            return match->group(static_cast<std::size_t>(group));
        };
        const auto requester = groupText(pattern.requesterGroup);
        const auto phrase = groupText(pattern.phraseGroup);
        if (!requester || !phrase) continue;
        return ParsedPrompt{
            .requester = trimmingWhitespace(*requester),
            .phrase = trimmingWhitespace(*phrase),
            .service = pattern.service ? *pattern.service : service(*phrase),
            .target = pattern.targetGroup ? groupText(*pattern.targetGroup) : std::nullopt,
            .locale = pattern.locale == "*" ? "und" : pattern.locale,
            .patternIndex = static_cast<int>(index),
        };
    }
    return std::nullopt;
}

PermissionService PromptParser::service(std::string_view phrase) {
    const auto lower = lowercased(phrase);
    for (const auto& row : serviceKeywords()) {
        for (const auto& keyword : row.keywords) {
            if (lower.find(keyword) != std::string::npos) return row.service;
        }
    }
    return PermissionService::other;
}

std::optional<PermissionPrompt> PromptParser::makePrompt(const std::string& title,
                                                         const std::optional<std::string>& body,
                                                         Date detectedAt) const {
    const auto parsed = parse(title, body);
    if (!parsed) return std::nullopt;
    return PermissionPrompt{
        .title = title,
        .body = body,
        .requesterName = parsed->requester,
        .service = parsed->service,
        .requestPhrase = parsed->phrase,
        .target = parsed->target,
        .locale = parsed->locale,
        .detectedAt = detectedAt,
    };
}

}  // namespace veyra

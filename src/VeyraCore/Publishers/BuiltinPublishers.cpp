/*
 * Builds the fixed table of built-in publishers that BuiltinPublishers::all hands out. Every entry
 * is made by row, which sets the builtin source and normal trust, so entries differ only in team
 * ID, display name, known names and, for one entry, a ManifestSource added before the list is
 * assembled. The table is built on the first call to all, and each later call returns that same
 * vector.
 */
#include "VeyraCore/Publishers/BuiltinPublishers.hpp"

namespace veyra {
namespace {

// Moves its arguments into the Publisher so the literal lists are not copied again. Fields not
// named here, such as manifest, keep their defaults.
Publisher row(std::string teamID, std::string name, std::vector<std::string> knownNames) {
    return Publisher{.teamID = std::move(teamID),
                     .name = std::move(name),
                     .source = PublisherSource::builtin,
                     .trust = PublisherTrust::normal,
                     .knownNames = std::move(knownNames)};
}

// The returned vector keeps the order written below. The manifest-carrying entry is built as a
// named local first because row takes no manifest argument.
std::vector<Publisher> makeTable() {
    Publisher anthropic = row("Q6L2SF6YDW", "Anthropic PBC", {"Claude", "Claude Code", "claude"});
    // With this source, covers() accepts a process if one of its identifiers equals either listed
    // identifier. Failing that, it accepts a path containing either marker anywhere, with no
    // identifier needed.
    anthropic.manifest = ManifestSource{
        .urlTemplate = "https://downloads.claude.ai/claude-code-releases/{version}/manifest.json",
        .identifiers = {"com.anthropic.claude-code", "claude"},
        .format = "claudeCode",
        .platformKey = "darwin-arm64",
        .pathMarkers = {"/.local/share/claude/versions/", "/ClaudeCode.app/"},
    };
    // Naming the local in the brace list copies it into the vector. Duplicate team IDs or names
    // are not checked, and the platform entry takes its ID from the shared Publisher::appleTeamID
    // constant.
    return {
        row(Publisher::appleTeamID, "Apple",
            {"Finder", "Safari", "Mail", "Messages", "FaceTime", "Photos", "Music", "TV", "Podcasts", "News",
             "Notes", "Reminders", "Calendar", "Contacts", "Maps", "Terminal", "Xcode", "System Settings",
             "System Preferences", "App Store", "Preview", "TextEdit", "Screen Sharing", "Spotlight", "Siri",
             "Shortcuts", "Automator", "Script Editor", "Console", "Activity Monitor", "Disk Utility",
             "Keychain Access", "Keynote", "Numbers", "Pages", "iMovie", "GarageBand", "Final Cut Pro", "Logic Pro"}),
        anthropic,
        row("EQHXZ8M8AV", "Google LLC", {"Google Chrome", "Google Chrome Helper", "Google Drive", "Antigravity"}),
        row("UBF8T346G9", "Microsoft Corporation",
            {"Microsoft Outlook", "Microsoft Word", "Microsoft Excel", "Microsoft PowerPoint", "Microsoft Teams",
             "Microsoft Edge", "Visual Studio Code", "OneDrive"}),
        row("2DC432GLL2", "OpenAI", {"ChatGPT", "ChatGPT Atlas", "Codex"}),
        row("T8RA8NE3B7", "Figma, Inc.", {"Figma"}),
        row("BJ4HAAB9B3", "Zoom Video Communications, Inc.", {"zoom.us", "Zoom"}),
        row("57T9237FN3", "WhatsApp Inc.", {"WhatsApp"}),
        row("6N38VWS5BX", "Telegram FZ-LLC", {"Telegram"}),
        row("75GAHG3SZQ", "VideoLAN", {"VLC"}),
        row("VDXQ22DGB9", "Cursor (Anysphere Inc.)", {"Cursor"}),
        row("KHRWM533LU", "AnyDesk Software GmbH", {"AnyDesk"}),
        row("W5W395V82Y", "Nord Security", {"NordVPN"}),
        row("WDNLXAD4W8", "UTM (Turing Software)", {"UTM"}),
        row("X93LWC49WV", "SwiftBar", {"SwiftBar"}),
        row("7S8W4W365S", "Perplexity AI", {"Comet"}),
        row("43AQ936H96", "Mozilla Corporation", {"Firefox", "Thunderbird"}),
        row("2ZEFAR8TH3", "JetBrains s.r.o.",
            {"IntelliJ IDEA", "PyCharm", "WebStorm", "GoLand", "CLion", "RubyMine", "Rider", "DataGrip",
             "JetBrains Toolbox"}),
        row("JQ525L2MZD", "Adobe Inc.",
            {"Adobe Photoshop", "Adobe Illustrator", "Adobe Acrobat", "Adobe Creative Cloud", "Adobe Premiere Pro",
             "Adobe Lightroom"}),
        row("BQR82RBBHL", "Slack Technologies, Inc.", {"Slack"}),
        row("G7HH3F8CAK", "Dropbox, Inc.", {"Dropbox"}),
        row("2FNC3A47ZF", "Spotify", {"Spotify"}),
        row("53Q6R32WPB", "Discord, Inc.", {"Discord"}),
        row("2BUA8C4S2C", "AgileBits Inc. (1Password)", {"1Password"}),
        row("9BNSXJN65R", "Docker Inc", {"Docker", "Docker Desktop"}),
        row("LBQJ96FQ8D", "Notion Labs, Inc.", {"Notion"}),
        row("SY64MV22J9", "Raycast Technologies Ltd", {"Raycast"}),
        row("XZZXE9SED4", "Running with Crayons Ltd (Alfred)", {"Alfred"}),
    };
}

}  // namespace

const std::vector<Publisher>& BuiltinPublishers::all() {
    // A function-local static is initialized once, even under concurrent first calls, and lives
    // until program exit. This keeps the returned reference valid for every caller.
    static const std::vector<Publisher> table = makeTable();
    return table;
}

}  // namespace veyra

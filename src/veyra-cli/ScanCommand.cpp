#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "VeyraCore/Parsing/PromptParser.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Scan/ScanPipeline.hpp"
#include "VeyraCore/Settings/AnalysisDepth.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "veyra-cli/Cli.hpp"
#include "veyra-cli/EventReport.hpp"
#include "veyra-cli/Options.hpp"
#include "veyra-cli/UserLocale.hpp"

namespace veyra::cli {

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 2;

// The absolute form of the path with "." and ".." resolved and no trailing "/"; links are not followed.
std::string standardized(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) absolute = fs::path(path);
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The program the user named by its path, with the facts of its bundle it was made from.
struct Preset {
    Subject subject;
    std::optional<BundleInfo> bundle;
};

// The program the user named by its path: its bundle's facts (its own, or those of the application around it; where
// the Info.plist leaves the program or the name out, or cannot be read, those macOS takes), and the pid of a running
// process of its program. The facts are read once, here, and every check of the scan goes by them.
Preset presetSubject(const std::string& expanded, const Platform& platform) {
    const std::string path = standardized(expanded);

    auto info = BundleInfo::readOrInferred(path);
    if (!info) info = BundleInfo::readOrInferredContaining(path);
    // Without a program in the bundle, the program is the path itself.
    std::string executable = path;
    if (info) {
        if (auto program = info->executablePath()) executable = std::move(*program);
    }

    std::vector<RunningProcess> processes;
    try {
        if (platform.processes) processes = platform.processes->runningProcesses();
    } catch (...) {
        processes.clear();  // no pid; the scan goes on
    }
    std::optional<int32_t> pid;
    for (const auto& process : processes) {
        if (process.path == executable || process.path == path) {
            pid = process.pid;
            break;
        }
    }

    std::optional<std::string> displayName;
    if (info && info->displayName && !info->displayName->empty()) displayName = info->displayName;
    auto subject = Subject::make({.path = path,
                                  .pid = pid,
                                  .bundleID = info ? info->identifier : std::nullopt,
                                  .displayName = std::move(displayName),
                                  .version = info ? info->shortVersion : std::nullopt,
                                  .bundlePath = info ? std::optional<std::string>(info->bundlePath) : std::nullopt,
                                  .resolver = ResolverOutcome{.strategy = "manual_path", .confidence = Confidence::high}});
    return {std::move(subject), std::move(info)};
}

// "access " + the first keyword of the service's row, or + its short name when it has none.
std::string requestPhrase(PermissionService service) {
    for (const auto& row : PromptParser::serviceKeywords()) {
        if (row.service == service && !row.keywords.empty()) return "access " + row.keywords.front();
    }
    return "access " + shortName(service);
}

// The settings of this run: the loaded ones with the engine, model and depth the options name, and automatic
// asking always on.
Settings overridden(Settings settings, const Options& options) {
    if (options.has("--no-ai")) settings.engine = EngineChoice::none;
    if (const auto* engine = options.value("--engine")) {
        if (const auto choice = parseEngineChoice(*engine)) settings.engine = *choice;
    }
    settings.askModelAutomatically = true;
    if (const auto* model = options.value("--model")) settings.engineModels[rawValue(settings.engine)] = *model;
    if (const auto* depth = options.value("--depth")) {
        if (const auto choice = parseAnalysisDepth(*depth)) settings.depth = *choice;
    }
    return settings;
}

// The history store of a scan, noting whether the last save failed and why: the pipeline saves the record as it
// goes and never stops for a failed save, and the user is told at the end when the record was not kept.
class SaveWatchingStore final : public ScanStore {
public:
    explicit SaveWatchingStore(std::shared_ptr<ScanStore> store) : store_(std::move(store)) {}

    void save(const ScanRecord& record) override {
        try {
            store_->save(record);
            const std::lock_guard lock(mutex_);
            failure_.reset();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = describe(std::current_exception());
            throw;
        }
    }
    std::optional<ScanRecord> load(const UUID& id) override { return store_->load(id); }
    std::vector<ScanRecord> all() override { return store_->all(); }
    void deleteRecord(const UUID& id) override { store_->deleteRecord(id); }
    void purge(int64_t olderThanDays) override { store_->purge(olderThanDays); }
    std::optional<ScanRecord> cachedVerdict(const std::string& sha256, PermissionService service,
                                            int64_t withinDays) override {
        return store_->cachedVerdict(sha256, service, withinDays);
    }
    HistorySummary history(const std::optional<std::string>& teamID,
                           const std::optional<std::string>& sha256) override {
        return store_->history(teamID, sha256);
    }
    double monthlySpend() override { return store_->monthlySpend(); }
    void warmUp() override { store_->warmUp(); }

    // Why the last save failed; nothing when it succeeded or none was made.
    std::optional<std::string> saveFailure() const {
        const std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    std::shared_ptr<ScanStore> store_;
    mutable std::mutex mutex_;
    std::optional<std::string> failure_;
};

}  // namespace

int scan(const CliContext& context, const std::vector<std::string>& words) {
    const auto options = Options::parse(words);
    if (options.positional.empty()) {
        usage(context);
        return kUsage;
    }

    const auto* serviceText = options.value("--service");
    const auto service = permissionServiceFromShortName(serviceText ? *serviceText : "other");
    if (!service) {
        context.error("unknown service " + printable(*serviceText));
        return kUsage;
    }
    const auto* localeOption = options.value("--locale");
    const std::string locale = localeOption ? *localeOption : UserLocale::preferredLanguage(context.environment);

    auto settings = loadSettings(context, context.paths());

    AppLog::shared().configure(context.logFolder(), CliContext::logFileName);
    // A log that is not its own (a pipe or a link planted at it, or at its folder), or that the system will not let
    // be written, stays off, and the user is told why; the doctor tells the same.
    if (const auto refused = AppLog::shared().refusal()) {
        context.err.line("log off: " + refused->describe(context.platform->home));
    }
    AppLog::shared().setEchoToStderr(options.has("--verbose"));

    settings = overridden(std::move(settings), options);

    std::shared_ptr<SaveWatchingStore> store;
    if (!options.has("--no-store")) store = std::make_shared<SaveWatchingStore>(context.scanStore());
    const PublisherDirectory publishers(BuiltinPublishers::all(), {});
    auto environment = context.scanEnvironment(context, settings, store, publishers, locale);

    // The target: an existing file or folder is the subject itself; any other word is a requester's name.
    const auto& word = options.positional.front();
    const auto expanded = expandingLeadingTilde(word, context.platform->home);
    std::optional<Subject> preset;
    std::optional<BundleInfo> presetBundle;
    std::string name = word;
    std::error_code error;
    if (!expanded.empty() && fs::exists(fs::path(expanded), error)) {
        auto made = presetSubject(expanded, *context.platform);
        preset = std::move(made.subject);
        presetBundle = std::move(made.bundle);
        name = preset->displayName;
    }

    // The dialog that would have been shown.
    const auto phrase = requestPhrase(*service);
    const PermissionPrompt prompt{.title = "\u201C" + name + "\u201D would like to " + phrase + ".",
                                  .body = std::nullopt,
                                  .requesterName = name,
                                  .service = *service,
                                  .requestPhrase = phrase,
                                  .target = std::nullopt,
                                  .locale = locale,
                                  .detectedAt = context.now()};

    const bool json = options.has("--json");
    const EventReport report(json ? context.err : context.out, context.now(), context.platform->now, context.color(),
                             UserLocale::formattingLocale(context.environment), context.timeZone);
    const ScanEventHandler onEvent = [&report](const ScanEvent& event) { report.report(event); };

    const ScanPipeline pipeline(std::move(environment), ScanClock{.now = context.platform->now, .monotonic = {}});
    auto record = pipeline.run(prompt, preset, onEvent, presetBundle);
    if (options.has("--slow")) record = pipeline.runSlowChecks(record, onEvent);

    if (json) context.out.write(JSONFileScanStore::encode(record) + "\n");
    if (const auto failure = store ? store->saveFailure() : std::nullopt) {
        context.err.line("warning: the scan record was not saved: " +
                         printable(abbreviatingHome(*failure, context.platform->home)));
    }
    return 0;
}

}  // namespace veyra::cli

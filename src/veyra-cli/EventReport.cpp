#include "veyra-cli/EventReport.hpp"

#include <chrono>

#include "VeyraCore/Scoring/VerdictPresentation.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/NumberText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "veyra-cli/UserLocale.hpp"

namespace veyra::cli {

namespace {

const std::string kIndent(8, ' ');
constexpr std::size_t kKeyWidth = 18;

}  // namespace

EventReport::EventReport(Output out, Date start, std::function<Date()> now, bool color, std::string formattingLocale,
                         std::string timeZone)
    : out_(std::move(out)),
      start_(start),
      now_(std::move(now)),
      color_(color),
      formattingLocale_(std::move(formattingLocale)),
      timeZone_(std::move(timeZone)) {}

std::string EventReport::elapsed() const {
    const Date now = now_ ? now_() : std::chrono::system_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return fixedDecimals(seconds, 2, 6) + "s  ";
}

std::string EventReport::dim(const std::string& label) const { return paint(label, Style::dim, color_); }

void EventReport::report(const ScanEvent& event) const {
    if (const auto* resolvedEvent = event.as<ScanEvent::Resolved>()) {
        resolved(*resolvedEvent);
    } else if (const auto* evidence = event.as<ScanEvent::Evidence>()) {
        const auto& item = evidence->item;
        line(elapsed() + mark(item.status, color_) + " " + fitted(printable(item.key.rawValue), kKeyWidth) + " " +
             printable(item.summary));
    } else if (const auto* score = event.as<ScanEvent::HardScore>()) {
        line(elapsed() + scoreWord(score->result.score, color_) + " " +
             paint(printable(score->headline.title), Style::bold, color_) + " \u2014 " +
             printable(score->headline.sentence));
    } else if (const auto* cached = event.as<ScanEvent::Cached>()) {
        line(elapsed() + dim("cache") + "    verdict from " +
             UserLocale::dateAndTime(cached->record.startedAt, formattingLocale_, timeZone_));
    } else if (const auto* analysisEvent = event.as<ScanEvent::Analysis>()) {
        analysis(analysisEvent->event);
    } else if (const auto* verdictEvent = event.as<ScanEvent::Verdict>()) {
        verdict(verdictEvent->verdict);
    } else if (const auto* rejected = event.as<ScanEvent::VerdictRejected>()) {
        line(elapsed() + paint("rejected", Style::red, color_) + " the model contradicted hard evidence: " +
             printable(rejected->reason));
    } else if (const auto* skipped = event.as<ScanEvent::AnalysisSkipped>()) {
        line(elapsed() + dim("model") + "    skipped: " + printable(skipped->reason));
    } else if (const auto* failed = event.as<ScanEvent::AnalysisFailed>()) {
        line(elapsed() + paint("model", Style::red, color_) + "    failed: " + printable(failed->message));
    } else if (const auto* done = event.as<ScanEvent::Finished>()) {
        finished(done->record);
    }
}

void EventReport::resolved(const ScanEvent::Resolved& event) const {
    if (const auto& subject = event.subject) {
        line(elapsed() + dim("subject") + "  " + printable(subject->displayName) + " \u00B7 " +
             printable(subject->path) + "  [" + printable(subject->resolver.strategy) + ", " +
             rawValue(subject->resolver.confidence) + "]");
    } else {
        line(elapsed() + dim("subject") + "  not identified");
    }
    if (event.candidates.size() >= 2) {
        std::vector<std::string> paths;
        for (const auto& candidate : event.candidates) paths.push_back(printable(candidate.path));
        line(kIndent + std::to_string(event.candidates.size()) + " candidates: " + joined(paths, ", "));
    }
}

void EventReport::analysis(const AnalysisEvent& event) const {
    if (const auto* started = event.as<AnalysisEvent::Started>()) {
        line(elapsed() + dim("model") + "    " + printable(started->model));
    } else if (const auto* partial = event.as<AnalysisEvent::PartialHeadline>()) {
        line(elapsed() + dim("headline") + " " + printable(partial->text));
    } else if (const auto* call = event.as<AnalysisEvent::ToolCall>()) {
        line(elapsed() + dim("tool") + "     " + printable(call->name) + "\u2026");
    } else if (const auto* result = event.as<AnalysisEvent::ToolResult>()) {
        line(elapsed() + dim("tool") + "     " + printable(result->name) + ": " + printable(result->summary));
    }
    // The model's text and its token counts are not shown.
}

void EventReport::verdict(const Verdict& verdict) const {
    // The title is the English one whatever the scan's language: the rest of the block is the analyst's own words.
    const auto title = VerdictPresentation::forVerdict(verdict.verdict, "en").title;
    line("");
    line(elapsed() + paint(title, Style::bold, color_) + " \u00B7 " + std::to_string(verdict.confidence) + "% \u00B7 " +
         rawValue(verdict.recommendation) + " \u00B7 fit: " + rawValue(verdict.fit));
    line(kIndent + printable(verdict.headline));
    line(kIndent + dim("what:") + "  " + printable(verdict.whatItIs));
    line(kIndent + dim("why:") + "   " + printable(verdict.whyItAsks));
    line(kIndent + dim("deny:") + "  " + printable(verdict.ifDenied));
    for (const auto& reason : verdict.reasons) {
        std::string text = kIndent + (reason.kind == ReasonKind::evidence ? "\u2022" : "\u2218") + " " +
                           printable(reason.text);
        if (reason.ref) text += " [" + printable(*reason.ref) + "]";
        line(text);
    }
    for (const auto& question : verdict.suggestedQuestions) line(kIndent + "? " + printable(question));
}

void EventReport::finished(const ScanRecord& record) const {
    if (record.costUSD > 0) {
        line(elapsed() + dim("cost") + "     $" + fixedDecimals(record.costUSD, 4) + " \u00B7 " +
             std::to_string(record.inputTokens) + " in / " + std::to_string(record.outputTokens) + " out \u00B7 " +
             printable(record.model.value_or("")));
    }
    line(elapsed() + dim("done") + "     " + record.id.lowercasedString());
}

}  // namespace veyra::cli

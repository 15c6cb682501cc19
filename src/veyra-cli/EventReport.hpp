#pragma once

#include <functional>
#include <string>

#include "VeyraCore/Scan/ScanEvent.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "veyra-cli/Output.hpp"

namespace veyra::cli {

// Turns the events of one scan into the lines a person reads as the scan goes. Most lines begin with the seconds
// since the scan started ("  0.42s  "), then a mark or a dim label and the event's own text. Every value that comes
// from outside (names, paths, summaries, the analyst's words) is shown in its printable form, and padding counts
// the user-perceived characters of that form, so a program under review can neither forge a line nor move a column.
//
// Each line is assembled whole and written with one write, so `report` may be called from several threads at once.
class EventReport {
public:
    EventReport(Output out, Date start, std::function<Date()> now, bool color, std::string formattingLocale,
                std::string timeZone);

    // Writes the line or lines of one event; an analyst's text and token counts write nothing.
    void report(const ScanEvent& event) const;
    void operator()(const ScanEvent& event) const { report(event); }

private:
    // The time column: elapsed seconds as "%6.2f", "s" and two spaces.
    std::string elapsed() const;
    std::string dim(const std::string& label) const;
    void line(const std::string& text) const { out_.line(text); }

    void resolved(const ScanEvent::Resolved& event) const;
    void analysis(const AnalysisEvent& event) const;
    void verdict(const Verdict& verdict) const;
    void finished(const ScanRecord& record) const;

    Output out_;
    Date start_;
    std::function<Date()> now_;
    bool color_;
    std::string formattingLocale_;  // the ICU locale of the "verdict from" date
    std::string timeZone_;          // the ICU time zone of that date; empty for the machine's own
};

}  // namespace veyra::cli

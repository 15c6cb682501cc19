#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/NumberText.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "veyra-cli/Cli.hpp"
#include "veyra-cli/Options.hpp"
#include "veyra-cli/UserLocale.hpp"

namespace veyra::cli {

namespace {

constexpr std::size_t kDefaultLimit = 20;

// One line of the list: when, the score, the headline's title in a column of 16 characters, who asked for what,
// whether the verdict came from the cache and what it cost.
std::string line(const ScanRecord& record, const std::string& locale, const CliContext& context) {
    const auto headline = record.bestHeadline();
    const auto& name = record.subject ? record.subject->displayName : record.prompt.requesterName;
    std::string text = UserLocale::dateAndTime(record.startedAt, locale, context.timeZone) + "  " +
                       scoreWord(record.hardScore ? std::optional(record.hardScore->score) : std::nullopt,
                                 context.color()) +
                       " " + fitted(headline ? printable(headline->title) : std::string("\u2014"), 16) + " " +
                       printable(name) + " \u00B7 " + shortName(record.prompt.service);
    if (record.fromCache) text += " (cache)";
    if (record.costUSD > 0) text += " $" + fixedDecimals(record.costUSD, 4);
    return text;
}

// The value of "--limit": a whole decimal number with an optional sign. Absent, empty, not a whole number or
// below zero: the default.
std::size_t historyLimit(const std::string* value) {
    if (value == nullptr) return kDefaultLimit;
    std::string_view digits(*value);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || end != digits.data() + digits.size()) return kDefaultLimit;
    // A number too large to count records with asks for all of them.
    if (error == std::errc::result_out_of_range) number = std::numeric_limits<std::size_t>::max();
    if (negative && number != 0) return kDefaultLimit;
    return number;
}

}  // namespace

int history(const CliContext& context, const std::vector<std::string>& words) {
    const auto options = Options::parse(words);
    const auto limit = historyLimit(options.value("--limit"));
    std::vector<ScanRecord> records;
    try {
        records = context.scanStore()->all();
    } catch (const Error& failure) {
        // Named as the scan names the folder when it cannot save there: the home folder as "~".
        context.error(printable(abbreviatingHome(failure.description(), context.platform->home)));
        return 1;
    }
    if (limit == 0 || records.empty()) {
        context.out.line("no scans yet");
        return 0;
    }
    const auto locale = UserLocale::formattingLocale(context.environment);
    for (std::size_t index = 0; index < records.size() && index < limit; ++index) {
        context.out.line(line(records[index], locale, context));
    }
    return 0;
}

}  // namespace veyra::cli

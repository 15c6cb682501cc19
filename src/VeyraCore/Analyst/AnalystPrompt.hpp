#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

// The one source of what every text-based analyst sends its model, and the one rule by which an answer becomes a
// verdict. All members are pure or read-only and may be used from any thread.
namespace veyra::AnalystPrompt {

// The system prompt: the analyst's role and its nine rules (twelve lines, no line feed at the end).
extern const std::string_view systemPrompt;

// The system text added for follow-up questions (one line).
const std::string& chatSystemAddendum();

// The JSON Schema of the verdict, built once on first use.
const JSONValue& verdictSchema();

// "Respond with a single JSON object and nothing else, matching this JSON Schema exactly:\n" followed by the
// schema printed pretty (keys sorted, slashes as they are); "null" in its place if it cannot be printed.
std::string schemaInstruction();

// The user message that carries the evidence: "Evidence bundle:\n", the bundle as pretty JSON (dates as seconds
// since 2001-01-01), "\n\nanswer_language: ", the bundle's answer language, "\nRespond with the verdict JSON.".
// Bytes that are not UTF-8 in the bundle's texts come out as U+FFFD, so a hostile file name cannot blank the
// evidence; "{}" stands for a bundle that cannot be encoded and "null" for one that cannot be printed.
std::string userMessage(const EvidenceBundle& bundle);

// The bound on a command-line agent's prompt, given to it as one argument: the analyst's copy of the bundle
// (at most EvidenceBundle::modelCopyByteLimit bytes printed) and the fixed texts around it stay below it, and it
// stays well below the 131,072 bytes Linux allows one argument (macOS allows 1 MiB for all of them).
inline constexpr std::size_t promptByteLimit = 104 * 1024;

// The verdict in a model's answer: the first balanced JSON object in the text (prose around it is ignored),
// decoded strictly. Throws AnalystError::invalidResponse with "no JSON object in answer" or "verdict did not
// match schema: " followed by the decoding error. The verdict is not yet held against the hard score.
Verdict readVerdict(std::string_view answer);

// A JSON value printed as text for a model or a request body: sorted keys, slashes as they are, and every byte
// sequence that is not UTF-8 replaced by U+FFFD. Throws EncodingError when the value cannot be printed (a number
// that is not finite).
std::string printedJSON(const JSONValue& value, bool pretty = false);

// printedJSON, or "null" when the value cannot be printed. Never fails.
std::string printedJSONOrNull(const JSONValue& value, bool pretty = false) noexcept;

}  // namespace veyra::AnalystPrompt

#include <gtest/gtest.h>

#include "VeyraCore/Localization/ReasonSentence.hpp"

using namespace veyra;

namespace {

// The sentence is chosen from the reason alone: a publisher not in the known list is said not to be notarized only
// when its reason does not carry the notarized mark. The reason's own values fill the placeholders before the
// defaults do.
TEST(ReasonSentence, IsChosenFromTheReasonsCodeAndParameters) {
    const auto unknown = [](std::map<std::string, std::string> params) {
        params.emplace("publisher", "Example Corp");
        return ScoreReason{.code = "publisher.unknown", .ref = EvidenceKey::signerIdentity, .params = params};
    };
    const struct {
        const char* name;
        ScoreReason reason;
        const char* locale;
        L10n::Parameters defaults;
        const char* sentence;
    } cases[] = {
        {"notarized", unknown({{"notarized", "true"}}), "en", {},
         "Signed by Example Corp, a publisher not in the known list."},
        {"notarized, in Hebrew", unknown({{"notarized", "true"}}), "he_IL", {},
         "חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת."},
        {"not notarized", unknown({}), "en", {},
         "Signed by Example Corp, a publisher not in the known list, and not notarized."},
        {"not notarized, in Hebrew", unknown({}), "he", {},
         "חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת, ולא אושר על ידי Apple."},
        {"a mark that is not true", unknown({{"notarized", "yes"}}), "en", {},
         "Signed by Example Corp, a publisher not in the known list, and not notarized."},
        {"the mark on another code", ScoreReason{.code = "signed.notarized", .params = {{"notarized", "true"}}}, "en",
         {{"publisher", "Zoom"}}, "Signed by Zoom and notarized by Apple. Not compared to an official source."},
        {"the reason's own name first", ScoreReason{.code = "impersonation", .params = {{"name", "Zoom"}}}, "en",
         {{"name", "zoom-helper"}}, "It uses the name \u201CZoom\u201D but is not signed by that publisher."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reasonSentence(c.reason, c.locale, c.defaults), c.sentence);
    }
}

}  // namespace

#include "VeyraCore/Localization/L10n.hpp"

#include "VeyraCore/Support/AsciiCase.hpp"

namespace veyra::L10n {

namespace {

struct Entry {
    const char* key;
    const char* english;
    const char* hebrew;
};

// Both languages hold the same keys, in this order.
constexpr Entry kEntries[] = {
    {"headline.safe",
     "Safe to allow",
     "בטוח לאשר"},
    {"headline.probablyFine",
     "Probably fine",
     "כנראה בסדר"},
    {"headline.systemComponent",
     "Part of macOS",
     "חלק מ־macOS"},
    {"headline.worthALook",
     "Worth a look",
     "כדאי לבדוק"},
    {"headline.doNotAllow",
     "Do not allow",
     "אל תאשר"},
    {"headline.unresolved",
     "Not identified",
     "לא זוהה"},
    {"headline.checking",
     "Checking…",
     "בודק…"},
    {"headline.notSystemDialog",
     "Not a system dialog",
     "לא דיאלוג של המערכת"},
    {"reason.dialog.fake",
     "This window is not a macOS permission dialog. It was drawn by {owner}{signer}.",
     "החלון הזה אינו דיאלוג הרשאות של macOS. הוא צויר על ידי {owner}{signer}."},
    {"reason.dialog.fake.signer",
     ", signed by {signer}",
     ", חתום על ידי {signer}"},
    {"reason.signature.broken",
     "The code signature is broken: the file was modified after it was signed.",
     "החתימה שבורה: הקובץ שונה אחרי שנחתם."},
    {"reason.impersonation",
     "It uses the name “{name}” but is not signed by that publisher.",
     "משתמש בשם ״{name}״ אבל לא חתום על ידי המפרסם הזה."},
    {"reason.virustotal.flagged",
     "{count} antivirus engines flag this file.",
     "{count} מנועי אנטי־וירוס מזהים את הקובץ."},
    {"reason.publisher.blocked",
     "You blocked {publisher}.",
     "חסמת את {publisher}."},
    {"reason.signed.apple",
     "{name} is a component of macOS, signed by Apple.",
     "{name} הוא רכיב של macOS, חתום על ידי Apple."},
    {"reason.manifest.match",
     "Signed by {publisher} and identical to the official release.",
     "חתום על ידי {publisher} וזהה לשחרור הרשמי."},
    {"reason.publisher.trusted",
     "Signed by {publisher}, a publisher you trust.",
     "חתום על ידי {publisher}, מפרסם שסימנת כמהימן."},
    {"reason.signed.appStore",
     "Installed from the App Store and signed by Apple for {publisher}.",
     "הותקן מה־App Store וחתום על ידי Apple עבור {publisher}."},
    {"reason.signed.notarized",
     "Signed by {publisher} and notarized by Apple. Not compared to an official source.",
     "חתום על ידי {publisher} ואושר על ידי Apple. לא הושווה למקור רשמי."},
    {"reason.signed.knownPublisher",
     "Signed by {publisher}, a known publisher. Not compared to an official source.",
     "חתום על ידי {publisher}, מפרסם מוכר. לא הושווה למקור רשמי."},
    {"reason.unsigned",
     "The file is not signed, so nobody vouches for it.",
     "הקובץ לא חתום, כך שאף אחד לא ערב לו."},
    {"reason.adhoc",
     "The file carries an ad-hoc signature, which identifies no publisher.",
     "הקובץ חתום בחתימה עצמית שלא מזהה מפרסם."},
    {"reason.signer.unknown",
     "The signature could not be examined.",
     "לא ניתן היה לבדוק את החתימה."},
    {"reason.publisher.unknown",
     "Signed by {publisher}, a publisher not in the known list, and not notarized.",
     "חתום על ידי {publisher}, מפרסם שאינו ברשימה המוכרת, ולא אושר על ידי Apple."},
    {"reason.publisher.unknown.notarized",
     "Signed by {publisher}, a publisher not in the known list.",
     "חתום על ידי {publisher}, מפרסם שאינו ברשימה המוכרת."},
    {"reason.notarized.unknown",
     "Signed by {publisher}, but not notarized and not compared to an official source.",
     "חתום על ידי {publisher}, אבל לא אושר על ידי Apple ולא הושווה למקור רשמי."},
    {"reason.download.unknown",
     "Downloaded from an unknown source.",
     "הורד ממקור לא ידוע."},
    {"reason.location.suspicious",
     "It lives in an unusual place: {location}.",
     "נמצא במקום לא שגרתי: {location}."},
    {"reason.resolver.low",
     "The file could not be identified with confidence.",
     "לא ניתן היה לזהות את הקובץ בוודאות."},
    {"reason.resolver.collision",
     "{n} different programs on this Mac use this name. Until the system says which one is asking, the evidence may be about the wrong one.",
     "{n} תוכנות שונות במק הזה משתמשות בשם הזה. עד שהמערכת תאמר מי מהן מבקשת, הראיות עלולות להיות על התוכנה הלא נכונה."},
    {"reason.identity.unconfirmed",
     "The system has no record of this request, so Veyra cannot confirm this window is a genuine permission prompt rather than one a program drew to look like it.",
     "למערכת אין תיעוד של הבקשה הזאת, ולכן Veyra לא יכול לוודא שהחלון הזה הוא דיאלוג הרשאות אמיתי ולא כזה שתוכנה ציירה כדי שייראה כמו אחד."},
    {"reason.gatekeeper.rejected",
     "macOS Gatekeeper refuses to run this program; its signature may have been revoked.",
     "\u200F" "Gatekeeper של macOS מסרב להריץ את התוכנה; ייתכן שהחתימה שלה בוטלה."},
    {"reason.signature.revoked",
     "Apple revoked the certificate that signed this program.",
     "\u200F" "Apple ביטלה את התעודה שחתמה על התוכנה הזאת."},
    {"reason.running.invalid",
     "The program running in memory fails code-signature validation.",
     "התוכנה שרצה בזיכרון נכשלת באימות חתימת הקוד."},
    {"reason.running.mismatch",
     "The program running in memory is not the file on disk that was checked.",
     "התוכנה שרצה בזיכרון אינה הקובץ בדיסק שנבדק."},
    {"reason.unresolved",
     "No file with this name was found. You can pick it manually.",
     "לא נמצא קובץ בשם הזה. אפשר לבחור אותו ידנית."},
    {"reason.history.flagged",
     "A previous check of this exact file ended with a warning.",
     "בדיקה קודמת של הקובץ הזה בדיוק הסתיימה באזהרה."},
    {"reason.history.denied",
     "You denied this exact file last time.",
     "דחית את הקובץ הזה בדיוק בפעם הקודמת."},
    {"history.justNow",
     "just now",
     "לפני רגע"},
    {"history.verdict.fine",
     "fine",
     "בסדר"},
    {"history.verdict.flagged",
     "a warning",
     "אזהרה"},
    {"history.verdict.unknown",
     "no verdict",
     "בלי פסק דין"},
    {"history.sameFile.once",
     "Checked once before, {when}: {verdict}.",
     "נבדק פעם אחת בעבר, {when}: {verdict}."},
    {"history.sameFile.many",
     "Checked {n} times before, last {when}: {verdict}.",
     "נבדק {n} פעמים בעבר, לאחרונה {when}: {verdict}."},
    {"history.decision.allowed",
     "You allowed it then.",
     "אישרת אותו אז."},
    {"history.decision.denied",
     "You denied it then.",
     "דחית אותו אז."},
    {"history.publisher.once",
     "Another program from {publisher} was checked {when}.",
     "תוכנה אחרת של {publisher} נבדקה {when}."},
    {"history.publisher.many",
     "{n} earlier checks of programs from {publisher}, last {when}.",
     "{n} בדיקות קודמות של תוכנות מ־{publisher}, האחרונה {when}."},
};

using Table = std::map<std::string, std::string, std::less<>>;

const std::map<std::string, Table, std::less<>>& tables() {
    static const auto built = [] {
        std::map<std::string, Table, std::less<>> result;
        for (const auto& entry : kEntries) {
            result["en"].emplace(entry.key, entry.english);
            result["he"].emplace(entry.key, entry.hebrew);
        }
        return result;
    }();
    return built;
}

}  // namespace

std::string fillingPlaceholders(std::string_view text, const Parameters& parameters) {
    std::string result;
    result.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        bool filled = false;
        if (text[at] == '{') {
            for (const auto& [name, value] : parameters) {
                const size_t length = name.size() + 2;
                if (text.size() - at >= length && text.compare(at + 1, name.size(), name) == 0 &&
                    text[at + 1 + name.size()] == '}') {
                    result += value;
                    at += length;
                    filled = true;
                    break;
                }
            }
        }
        if (!filled) result += text[at++];
    }
    return result;
}

std::string text(std::string_view key, std::string_view locale, const Parameters& parameters) {
    const std::string language = asciiLowercased(locale.substr(0, 2));
    const auto& all = tables();
    const Table& english = all.find("en")->second;
    const auto table = all.find(language);
    const Table& chosen = table != all.end() ? table->second : english;

    std::string_view found = key;
    if (const auto entry = chosen.find(key); entry != chosen.end()) {
        found = entry->second;
    } else if (const auto fallback = english.find(key); fallback != english.end()) {
        found = fallback->second;
    }
    return fillingPlaceholders(found, parameters);
}

std::vector<std::string> supportedLanguages() {
    std::vector<std::string> languages;
    for (const auto& [language, table] : tables()) languages.push_back(language);
    return languages;
}

}  // namespace veyra::L10n

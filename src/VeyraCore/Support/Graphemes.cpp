#include "VeyraCore/Support/Graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

// Calls visit(start, end) with the byte range of each character until it returns false.
template <class Visit>
void forEachCluster(std::string_view text, Visit visit) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !iterator) {
        if (utext != nullptr) utext_close(utext);
        // Without ICU's rules every byte sequence of one code point counts as a character.
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = start + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
            if (!visit(start, end)) return;
            start = end;
        }
        return;
    }
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
        if (!visit(static_cast<std::size_t>(start), static_cast<std::size_t>(end))) break;
    }
    utext_close(utext);
}

}  // namespace

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> clusters;
    forEachCluster(text, [&](std::size_t start, std::size_t end) {
        clusters.push_back(text.substr(start, end - start));
        return true;
    });
    return clusters;
}

void forEachGraphemeCluster(std::string_view text, const std::function<bool(std::string_view)>& visit) {
    forEachCluster(text, [&](std::size_t start, std::size_t end) { return visit(text.substr(start, end - start)); });
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
    std::size_t taken = 0;
    std::size_t length = 0;
    forEachCluster(text, [&](std::size_t, std::size_t end) {
        if (taken == count) return false;
        ++taken;
        length = end;
        return true;
    });
    return std::string(text.substr(0, length));
}

std::string_view prefixScalars(std::string_view text, std::size_t count) {
    bool valid = false;
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) end += utf8SequenceLength(text, end, valid);
    if (end == text.size()) return text;
    // Whether a character ends at `end` depends on what comes before it and on the one scalar after it only.
    const std::size_t next = end + utf8SequenceLength(text, end, valid);
    std::size_t boundary = 0;
    forEachCluster(text.substr(0, next), [&](std::size_t, std::size_t clusterEnd) {
        if (clusterEnd > end) return false;
        boundary = clusterEnd;
        return true;
    });
    return text.substr(0, boundary == 0 ? end : boundary);
}

std::size_t scalarCount(std::string_view text) {
    bool valid = false;
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += utf8SequenceLength(text, at, valid);
    return count;
}

std::string suffixGraphemes(std::string_view text, std::size_t count) {
    if (count == 0 || text.empty()) return "";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !iterator) {
        if (utext != nullptr) utext_close(utext);
        // Without ICU's rules: the characters counted from the front, the last `count` of them kept.
        const auto clusters = graphemeClusters(text);
        if (clusters.size() <= count) return std::string(text);
        return std::string(text.substr(static_cast<std::size_t>(clusters[clusters.size() - count].data() - text.data())));
    }
    // Walked from the end, so a long text is not read whole for a short tail.
    iterator->setText(utext, status);
    int32_t start = iterator->last();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t previous = iterator->previous();
        if (previous == icu::BreakIterator::DONE) break;
        start = previous;
    }
    utext_close(utext);
    return std::string(text.substr(static_cast<std::size_t>(start)));
}

}  // namespace veyra

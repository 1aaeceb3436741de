#include "PodcastCore/Review/UncertainWords.hpp"

#include "PodcastCore/Session/Session.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace PodcastCore::UncertainWords {

namespace {

struct Entry {
    const char* language;
    const char* model; // empty: any other model of the language
    double below;
};

// Measured by Tests/ReviewMarkCalibrationTests/calibrate.py on the tuning corpus (espeak-ng speech with its
// script, two and three microphones with bleed), where the smaller of precision and recall of the marks
// against the misheard words is largest; held-out figures in README.md.
constexpr std::array<Entry, 4> table{{{"de", "whisper-tiny", 0.675},
                                      {"en", "whisper-tiny", 0.4125},
                                      {"de", "whisper-base", 0.575},
                                      {"en", "whisper-base", 0.45}}};

constexpr double fallback = 0.65;

std::string languageOf(const std::string& locale) {
    std::string out;
    for (char c : locale) {
        if (c == '-' || c == '_')
            break;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

std::string model(const std::string& engine) {
    if (engine.rfind("pocketsphinx", 0) == 0)
        return "pocketsphinx";
    if (engine.rfind("whisper.cpp · ", 0) != 0)
        return {};
    const std::string rest = engine.substr(std::string("whisper.cpp · ").size());
    const auto dot = rest.find(" · ");
    if (dot == std::string::npos || dot == 0)
        return {};
    return "whisper-" + rest.substr(0, dot);
}

double below(const std::string& locale, const std::string& model) {
    const std::string language = languageOf(locale);
    const Entry* any = nullptr;
    for (const auto& e : table) {
        if (language != e.language)
            continue;
        if (model == e.model)
            return e.below;
        if (*e.model == '\0')
            any = &e;
    }
    return any ? any->below : fallback;
}

double below(const Session& session, const TranscriptToken& token) {
    if (token.assetID)
        for (const auto& t : session.sourceTranscripts)
            if (t.assetID == *token.assetID && (!t.sourceTrackID || *t.sourceTrackID == token.trackID))
                return below(t.locale, model(t.engine));
    for (const auto& t : session.transcripts)
        if (t.trackID == token.trackID)
            return below(t.locale, model(t.engine));
    return fallback;
}

} // namespace PodcastCore::UncertainWords

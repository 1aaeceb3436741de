#pragma once

// A small studio session for the word-editing tests: one source asset whose transcript carries emoji,
// combining accents, no-break spaces and tabs, played on one track through a plain clip, a trimmed and
// moved clip, and a clip that repeats the start of the source; a second track plays another asset.

#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "Support/FixedUUID.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace TranscriptEditingFixtures {

using namespace PodcastCore;

inline constexpr std::int64_t second = 48000;

inline Base::UUID makeID(std::uint8_t n, std::uint8_t family) {
    return TestSupport::fixedID(n, family, 0x5C);
}

// Word i lies from 0.1 s to 0.75 s of second i of its asset.
inline TranscriptWord wordAt(std::uint8_t assetFamily, std::int64_t i, std::string text) {
    return TranscriptWord{makeID(static_cast<std::uint8_t>(i), assetFamily), std::move(text),
                          i * second + 4800, i * second + 36000, 0.5 + 0.01 * static_cast<double>(i % 40)};
}

inline const std::vector<std::string>& sampleTexts() {
    static const std::vector<std::string> texts = {
        "Grüß",
        "\xF0\x9F\x98\x80Hallo",
        "Cafe\xCC\x81",
        "zwei\xC2\xA0Worte",
        "a\tb",
        "Stra\xC3\x9F"
        "e",
        "\xF0\x9F\x8E\x99\xEF\xB8\x8F",
        "na\xC3\xAFv",
        "und",
        "dann",
    };
    return texts;
}

struct Studio {
    Session session;
    Base::UUID trackA; // plays asset A through three clips
    Base::UUID trackB; // plays asset B through one clip
    Base::UUID assetA;
    Base::UUID assetB;
    Base::UUID plainClip, movedClip, repeatClip, otherClip;
};

inline AudioAsset monoAsset(const Base::UUID& id, std::int64_t channels) {
    return AudioAsset::make(id, id.text() + ".f32", "Aufnahme", 60 * second, channels, {});
}

inline Studio makeStudio() {
    Studio s;
    s.session = Session::podcast();
    s.session.title = "Folge 7: Über Töne";
    const Track& first = std::as_const(s.session.tracks)[0];
    const Track& second_ = std::as_const(s.session.tracks)[1];
    s.trackA = first.id;
    s.trackB = second_.id;
    s.assetA = makeID(1, 0xA0);
    s.assetB = makeID(2, 0xA0);
    s.session.assets =
        std::vector<AudioAsset>{monoAsset(s.assetA, first.channels), monoAsset(s.assetB, second_.channels)};

    std::vector<TranscriptWord> wordsA;
    std::vector<TranscriptWord> wordsB;
    for (std::int64_t i = 0; i < 40; ++i) {
        wordsA.push_back(wordAt(0xB0, i, sampleTexts()[static_cast<std::size_t>(i) % sampleTexts().size()]));
        wordsB.push_back(wordAt(0xB1, i, "Gast" + std::to_string(i)));
    }
    s.session.sourceTranscripts = std::vector<AssetTranscript>{
        AssetTranscript::make(s.assetA, "Testengine", "de-DE", wordsA, false, {}, std::nullopt),
        AssetTranscript::make(s.assetB, "Testengine", "de-DE", wordsB, false, {}, std::nullopt)};

    s.plainClip = makeID(1, 0xC0);
    s.movedClip = makeID(2, 0xC0);
    s.repeatClip = makeID(3, 0xC0);
    s.otherClip = makeID(4, 0xC0);
    // Source 0-10 s at 0; source 12.5-17.5 s at 20 s (its edges cut words 12 and 17); source 0-5 s again
    // at 31.25 s.
    Track& a = s.session.tracks[0];
    a.clips = {
        Clip::make(s.plainClip, s.assetA, "Eins", 0, 0, 10 * second, 0, 0, 0),
        Clip::make(s.movedClip, s.assetA, "Zwei", 20 * second, 12 * second + 24000, 5 * second, 0, 0, 0),
        Clip::make(s.repeatClip, s.assetA, "Drei", 31 * second + 12000, 0, 5 * second, 0, 0, 0)};
    Track& b = s.session.tracks[1];
    b.clips = {Clip::make(s.otherClip, s.assetB, "Gast", 0, 0, 20 * second, 0, 0, 0)};
    return s;
}

inline std::vector<TranscriptToken> tokensOfClip(const Session& session, const Base::UUID& track,
                                                 const Base::UUID& clip) {
    std::vector<TranscriptToken> out;
    for (auto& t : TranscriptEdits::tokens(session, track))
        if (t.clipID == clip)
            out.push_back(t);
    return out;
}

inline const Clip* findClip(const Session& session, const Base::UUID& track, const Base::UUID& clip) {
    for (const auto& t : session.tracks)
        if (t.id == track)
            for (const auto& c : t.clips)
                if (c.id == clip)
                    return &c;
    return nullptr;
}

} // namespace TranscriptEditingFixtures

/*
 * Ties a Word edit file to the session it was exported from. make checks the words, then capture
 * records the chosen tracks, clips, used assets and tokens, and each word gets its own anchor.
 * validate first checks the manifest against itself, then runs capture again on the current
 * session with the stored track ids and compares the two snapshots as whole values. This works
 * because capture puts its lists in a reproducible order, so capture and the comparison have to
 * change together.
 */
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Transcript/FlatHashSet.hpp"
#include "PodcastCore/Transcript/TranscriptEditing.hpp"
#include "PodcastCore/Transcript/WordManifest.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore {

namespace {

// Shared by make and validate, so a word list that make accepts also passes the count check on
// return.
constexpr std::size_t maxWords = 200000;

// The character range of XML 1.0: of the controls below 0x20 just tab, line feed and carriage
// return pass, while surrogates, U+FFFE and U+FFFF fail.
bool isXMLCharacter(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isExportableText(std::string_view text) {
    if (Base::Unicode::trimWhitespace(text).empty() || !Base::Unicode::isValidUTF8(text))
        return false;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(text, i, c);
        // A length of 0 counts as undecodable; letting it through would leave i in place and the
        // loop would not end.
        if (n == 0 || !isXMLCharacter(c))
            return false;
        i += n;
    }
    return true;
}

} // namespace

WordProjectReference WordProjectReference::capture(const Session& session,
                                                   const std::vector<Base::UUID>& tracks) {
    session.validate();
    // A repeated id shrinks the set: the list A, A gives 1 against 2 and is refused with the same
    // message as an empty list.
    std::set<Base::UUID> listed(tracks.begin(), tracks.end());
    if (tracks.empty() || listed.size() != tracks.size())
        throw PodcastError("Word-Spurauswahl fehlt.");

    WordProjectReference reference;
    std::set<Base::UUID> used;
    const Session& s = session;
    for (const auto& id : tracks) {
        auto track =
            std::find_if(s.tracks.begin(), s.tracks.end(), [&](const Track& t) { return t.id == id; });
        if (track == s.tracks.end())
            throw PodcastError("Eine Word-Exportspur fehlt im Projekt.");
        WordTrackReference t{track->id, track->channels, {}};
        for (const Clip& clip : std::as_const(track->clips)) {
            t.clips.push_back({clip.id, clip.assetID, clip.start, clip.offset, clip.length});
            used.insert(clip.assetID);
        }
        reference.tracks.push_back(std::move(t));
        auto words = TranscriptEdits::tokens(session, id);
        reference.tokens.insert(reference.tokens.end(), std::make_move_iterator(words.begin()),
                                std::make_move_iterator(words.end()));
    }
    // Erasing on the first match lists an asset once, however many clips play it, and leaves out
    // assets that no exported clip uses.
    for (const AudioAsset& asset : s.assets)
        if (used.erase(asset.id) > 0)
            reference.assets.push_back({asset.id, asset.filename, asset.frames, asset.channels});
    // Upper-case id text, character by character: "-" before digits, digits before letters.
    std::vector<std::pair<std::string, std::size_t>> keys;
    // Sorting makes the snapshot independent of the asset order in the session, which validate's
    // element-by-element comparison needs. The index travels with the text: ids "B…" at 0 and "1…"
    // at 1 sort to ("1…", 1), ("B…", 0), so the asset at position 1 is moved out first.
    for (std::size_t i = 0; i < reference.assets.size(); ++i)
        keys.emplace_back(reference.assets[i].id.text(), i);
    std::sort(keys.begin(), keys.end());
    std::vector<WordAssetReference> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(reference.assets[key.second]));
    reference.assets = std::move(sorted);
    return reference;
}

WordManifest WordManifest::make(const Session& project, const std::vector<Base::UUID>& trackIDs,
                                const std::vector<TranscriptToken>& tokens) {
    bool wordsOK = !tokens.empty() && tokens.size() <= maxWords;
    std::unordered_set<std::string> ids;
    // wordsOK in the loop condition stops the scan at the first repeated id or unusable text.
    for (std::size_t i = 0; wordsOK && i < tokens.size(); ++i)
        wordsOK = ids.insert(tokens[i].id()).second && isExportableText(tokens[i].text);
    if (!wordsOK)
        throw PodcastError("Transkript enthält leere oder ungültige Textstellen. Diese vor dem "
                           "Word-Schnittdatei-Export korrigieren.");

    WordManifest manifest;
    manifest.version = 1;
    manifest.exportID = Base::UUID::random();
    manifest.reference = WordProjectReference::capture(project, trackIDs);
    // Anchors keep the caller's words and order; whether these agree with the snapshot is decided
    // in validate, not here.
    manifest.anchors.reserve(tokens.size());
    for (const auto& token : tokens)
        manifest.anchors.push_back({Base::UUID::random(), token});
    return manifest;
}

namespace {

// TranscriptToken::id() as two identifiers instead of 72 characters of text: the text is a fixed-width
// rendering of the same bytes, so two keys are equal exactly when the texts are.
struct TokenKey {
    Base::UUID owner; // the clip, or the track of a word without a clip
    Base::UUID word;

    TokenKey() = default;
    explicit TokenKey(const TranscriptToken& token)
        : owner(token.clipID ? *token.clipID : token.trackID), word(token.wordID) {}
    bool operator==(const TokenKey&) const = default;
};

struct TokenKeyHash {
    // The shifts and the added constant make the mix depend on the order of the two ids; a plain
    // xor would give 0 whenever both hashes are equal.
    std::size_t operator()(const TokenKey& key) const noexcept {
        const std::size_t a = std::hash<Base::UUID>{}(key.owner);
        return a ^ (std::hash<Base::UUID>{}(key.word) + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};

// Pairs the anchors with the reference's tokens without a table: the writer lists each track's words in
// the reference's order, only interleaved by time, so each anchor must be the next unpaired token of its
// track. False for any other layout (then every anchor is looked up by identifier).
bool anchorsFollowReference(const std::vector<WordAnchor>& anchors,
                            const std::vector<TranscriptToken>& tokens) {
    if (anchors.size() != tokens.size())
        return false;
    // A half-open index range into tokens; next is the first token of the track still without an
    // anchor.
    struct Run {
        std::size_t next, end;
    };
    std::map<Base::UUID, Run> runs;
    // Tokens of tracks A, A, B give the runs A {0, 2} and B {2, 3}. With A, A, B, A the second run
    // of A cannot be emplaced, so the slower lookup is used.
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t j = i + 1;
        while (j < tokens.size() && tokens[j].trackID == tokens[i].trackID)
            ++j;
        if (!runs.emplace(tokens[i].trackID, Run{i, j}).second)
            return false; // a track in two places
        i = j;
    }
    // With those runs, anchors in the order A, B, A consume tokens 0, 2 and 1. An unknown track, a
    // used-up run or a token that differs in its compared content ends the pairing.
    for (const auto& anchor : anchors) {
        auto run = runs.find(anchor.token.trackID);
        if (run == runs.end() || run->second.next == run->second.end ||
            !(tokens[run->second.next] == anchor.token))
            return false;
        ++run->second.next;
    }
    return true; // as many anchors as tokens, each paired once: all are paired
}

} // namespace

void WordManifest::validate(const Session& project) const {
    auto invalid = [] { throw PodcastError("Word-Schnittdaten sind ungültig."); };
    if (version != 1 || anchors.empty() || anchors.size() > maxWords)
        invalid();
    FlatHashSet<Base::UUID> anchorIDs(anchors.size());
    for (const auto& anchor : anchors)
        if (!anchorIDs.insert(anchor.id))
            invalid();

    // Paired, the anchors hold exactly the reference's tokens: one check of the identifiers covers both
    // lists, and every anchor finds its own token.
    const bool paired = anchorsFollowReference(anchors, reference.tokens);
    // Filled just in the unpaired branch. The pointers refer to elements of reference.tokens,
    // which this const method leaves unchanged until the last lookup.
    std::unordered_map<TokenKey, const TranscriptToken*, TokenKeyHash> words;
    if (paired) {
        FlatHashSet<TokenKey, TokenKeyHash> keys(reference.tokens.size());
        for (const auto& token : reference.tokens)
            if (!keys.insert(TokenKey(token)))
                invalid();
    } else {
        // Distinct keys on both sides and equal counts mean that, once every anchor finds its key
        // below, no reference token is left without an anchor.
        FlatHashSet<TokenKey, TokenKeyHash> anchorWords(anchors.size());
        for (const auto& anchor : anchors)
            if (!anchorWords.insert(TokenKey(anchor.token)))
                invalid();
        if (anchors.size() != reference.tokens.size())
            invalid();
        words.reserve(reference.tokens.size());
        for (const auto& token : reference.tokens)
            if (!words.emplace(TokenKey(token), &token).second)
                invalid();
    }

    std::vector<Base::UUID> trackIDs;
    for (const auto& track : reference.tracks)
        trackIDs.push_back(track.id);
    // Passing the ids in their stored order keeps tracks and tokens comparable by position.
    // capture can throw its own message here, for instance when an exported track has been
    // deleted.
    WordProjectReference fresh = WordProjectReference::capture(project, trackIDs);
    if (fresh.tracks != reference.tracks || fresh.assets != reference.assets ||
        fresh.tokens != reference.tokens)
        throw PodcastError("Clips oder Transkript wurden seit dem Word-Export geändert. Bitte ein neues "
                           "Word-Dokument exportieren.");

    if (paired)
        return;
    // The key covers just the identifiers, so the whole token is compared too: an anchor with a
    // known id but altered content is refused.
    for (const auto& anchor : anchors) {
        auto word = words.find(TokenKey(anchor.token));
        if (word == words.end() || !(*word->second == anchor.token))
            throw PodcastError("Word-Wortzeiten passen nicht zum Projekt.");
    }
}

} // namespace PodcastCore

/*
 * Compares an edited Word file with the manifest inside it and returns a plan of proposed cuts,
 * issues and comments, without changing the session. `previewFile` reads the bytes under a size
 * limit and passes them to `previewData`. That finds the single manifest, validates it against the
 * session and rejects ids that are foreign, repeated or out of order. Only then does it walk the
 * anchors in manifest order, gathering neighbouring missing words into proposals and reporting
 * changed words as issues. Many steps hold pointers into the manifest and the edited text, so both
 * must stay in place until the plan is complete.
 */
#include "PodcastCore/Transcript/TranscriptWordImport.hpp"

#include "Base/Base64.hpp"
#include "Base/FileIO.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/Unicode.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Transcript/WordXML.hpp"
#include "PodcastCore/Transcript/WordZIP.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace PodcastCore::TranscriptWordImport {

namespace {

constexpr std::size_t maxManifestBytes = 67108864;
const char* const wholeTranscriptDeleted =
    "Das gesamte exportierte Transkript wurde gelöscht. Schnitt ausdrücklich auswählen.";

// Kept words are grouped by clip, and words of older per-track transcripts by track.
Base::UUID groupOf(const TranscriptToken& token) {
    // The kept words are stored and later looked up by this same key, so a cut is compared only
    // with words of its own clip or track.
    return token.clipID.value_or(token.trackID);
}

// Damaged or oversized Base64 data gets one message. Any standard exception from parsing or from
// building the manifest is turned into another, so callers see a `PodcastError` either way.
WordManifest decodeManifest(const std::string& payload) {
    auto bytes = Base::base64Decode(payload);
    if (!bytes || bytes->size() > maxManifestBytes)
        throw PodcastError("Word-Schnittdaten sind beschädigt.");
    try {
        auto document =
            Base::JSON::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return WordManifest::fromJSON(document.root());
    } catch (const std::exception&) {
        throw PodcastError("Word-Schnittdaten können nicht gelesen werden.");
    }
}

} // namespace

// Brings two texts to a comparable form: composed characters, no outer white space, and one space
// for each inner gap. "  Guten \n Tag " becomes "Guten Tag". Case and punctuation still count as
// differences.
std::string normalized(std::string_view text) {
    std::string composed = Base::Unicode::nfc(text);
    std::string out;
    out.reserve(composed.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < composed.size();) {
        char32_t c = 0;
        std::size_t n = Base::Unicode::decodeUTF8(composed, i, c);
        if (n == 0)
            n = 1; // nfc gives valid text; keep going on anything else
        if (Base::Unicode::isWhitespaceOrNewline(c)) {
            // A gap is only noted here and written when the next visible character arrives, which
            // drops trailing white space. Leading white space is dropped because `out` is still
            // empty.
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace)
                out.push_back(' ');
            pendingSpace = false;
            out.append(composed, i, n);
        }
        i += n;
    }
    return out;
}

// Keeps the starts in order and, beside each, the largest end so far. Words at 0–100, 10–20 and
// 30–40 give the ends 100, 100, 100, so a long early word is not hidden by shorter later ones.
WordRetainedIntervals::WordRetainedIntervals(std::vector<const TranscriptToken*> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const TranscriptToken* a, const TranscriptToken* b) { return a->start < b->start; });
    std::int64_t maximum = 0;
    starts.reserve(tokens.size());
    maximumEnds.reserve(tokens.size());
    for (const auto* token : tokens) {
        starts.push_back(token->start);
        maximum = std::max(maximum, token->end);
        maximumEnds.push_back(maximum);
    }
}

// Entries before `i` start ahead of `end`, so one of them overlaps exactly when their largest end
// lies past `start`. With the words 0–100, 10–20 and 30–40, the range 50–60 overlaps, while
// 100–120 only touches and does not.
bool WordRetainedIntervals::overlaps(std::int64_t start, std::int64_t end) const {
    auto i = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), end) - starts.begin());
    return i != 0 && start < maximumEnds[i - 1];
}

WordCutPlan previewFile(const std::string& path, const Session& project) {
    // One descriptor for the check and the read, so the file checked is the file read; O_NONBLOCK keeps
    // a FIFO from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        Base::FileIO::throwErrno(errno, "Öffnen fehlgeschlagen:", path);
    Base::FileIO::FileDescriptor file(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
    const char* const tooBig = "Word-Datei fehlt oder ist zu groß.";
    // Directories, FIFOs and devices are refused with the same message as files over the limit.
    if (!S_ISREG(info.st_mode) || info.st_size < 0 || info.st_size > maxFileBytes)
        throw PodcastError(tooBig);
    // Read to one byte past the limit, whatever the size said: the file may change meanwhile.
    std::string bytes;
    // The spare byte lets a file of unchanged size reach its end with a read of zero bytes,
    // without growing the buffer first.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t have = 0;
    while (true) {
        // The buffer grows to at most one byte past the limit; if even that is full, the file is
        // too large.
        if (have == bytes.size()) {
            if (bytes.size() > static_cast<std::size_t>(maxFileBytes))
                throw PodcastError(tooBig);
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, maxFileBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Base::FileIO::throwErrno(errno, "Lesen fehlgeschlagen:", path);
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have > static_cast<std::size_t>(maxFileBytes))
        throw PodcastError(tooBig);
    bytes.resize(have);
    return previewData(bytes, project);
}

WordCutPlan previewData(std::string_view bytes, const Session& project) {
    auto parts = WordZIP::read(bytes);

    // Name order, so that with several damaged parts the same one is reported every time.
    std::vector<WordManifest> manifests;
    // The names are sorted, so the parts with this prefix lie next to each other. Property and
    // relationship parts among them are parsed too, and skipped when the reader sees no manifest.
    for (auto it = parts.lower_bound("customXml/");
         it != parts.end() && it->first.rfind("customXml/", 0) == 0; ++it) {
        WordMetadataReader reader;
        WordXML::parse(it->second, reader);
        if (!reader.isManifest)
            continue;
        manifests.push_back(decodeManifest(reader.payload));
    }
    if (manifests.size() != 1)
        throw PodcastError(
            "Diese DOCX-Datei enthält keine eindeutigen Audio-Kennungen. Ab Version 0.9.0 neu als "
            "Word-Schnittdatei exportieren.");
    WordManifest& manifest = manifests.front();
    manifest.validate(project);

    WordEditedText edited = WordXML::words(parts.at("word/document.xml"), manifest.exportID);
    const auto& anchors = manifest.anchors;
    {
        // An id may occur only once and must belong to the manifest; a passage copied inside Word
        // would repeat its ids.
        std::unordered_set<Base::UUID> anchorIDs, seen;
        for (const auto& anchor : anchors)
            anchorIDs.insert(anchor.id);
        for (const auto& id : edited.order)
            if (!seen.insert(id).second || anchorIDs.count(id) == 0)
                throw PodcastError(
                    "Word enthält doppelte oder fremde Wort-Kennungen. Kopierte Passagen bitte "
                    "entfernen und neu einlesen.");
        // The ids left in the document must follow manifest order with gaps allowed. For anchors A
        // B C D with B deleted, A C D passes, while A D C fails at C.
        std::size_t next = 0;
        for (const auto& anchor : anchors) {
            if (edited.text.count(anchor.id) == 0)
                continue;
            if (next >= edited.order.size() || edited.order[next] != anchor.id)
                throw PodcastError("Passagen wurden in Word umgeordnet. Dieser Import übernimmt Löschungen; "
                                   "Umordnungen bitte zuerst zurücksetzen.");
            ++next;
        }
    }

    // Where a word carries tracked deleted text, its original text must still match the manifest.
    // An anchor without original text counts as empty and so fails unless the word itself is
    // empty.
    for (const auto& anchor : anchors) {
        auto deleted = edited.deleted.find(anchor.id);
        if (deleted == edited.deleted.end() || deleted->second.empty())
            continue;
        auto original = edited.original.find(anchor.id);
        std::string before = original == edited.original.end() ? std::string() : original->second;
        if (normalized(before) != normalized(anchor.token.text))
            throw PodcastError(
                "Nachverfolgte Löschung passt nicht zum ursprünglichen Audiowort. Änderungen zuerst "
                "in Word prüfen und annehmen oder verwerfen.");
    }

    // A null entry marks a word as cut, whether its control is gone or holds only white space. The
    // other entries point into `edited.text`, which must not change while they are used.
    std::vector<const std::string*> current(anchors.size(), nullptr); // the kept words' text
    std::unordered_map<Base::UUID, std::vector<const TranscriptToken*>> keptByGroup;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        auto text = edited.text.find(anchors[i].id);
        if (text != edited.text.end() && !Base::Unicode::isBlank(text->second)) {
            current[i] = &text->second;
            keptByGroup[groupOf(anchors[i].token)].push_back(&anchors[i].token);
        }
    }
    std::unordered_map<Base::UUID, WordRetainedIntervals> retained;
    for (auto& [group, tokens] : keptByGroup)
        retained.emplace(group, WordRetainedIntervals(std::move(tokens)));

    WordCutPlan plan;
    std::vector<TranscriptToken> run;
    std::size_t cutTokens = 0;
    // Closes the current run and turns it into one proposal; an empty run does nothing, so it may
    // be called freely. The tokens of a run share track and clip, so the first one stands for all
    // of them.
    auto flush = [&] {
        if (run.empty())
            return;
        const TranscriptToken& first = run.front();
        // Takes the largest end, since an earlier word may last longer than the last one.
        std::int64_t end = first.end;
        bool unsourced = false, uncertain = false;
        std::vector<std::string> texts;
        for (const auto& token : run) {
            end = std::max(end, token.end);
            unsourced = unsourced || !token.clipID || !token.assetID;
            uncertain = uncertain || token.partial || token.confidence < 0.65;
        }
        std::vector<std::string> warnings;
        if (unsourced)
            warnings.emplace_back("Keine Quellwortzeiten: zuerst neu transkribieren");
        if (uncertain)
            warnings.emplace_back("Unsichere Wortgrenze: vor dem Schnitt vorhören");
        // Cutting this range would also remove part of a word that was kept, so the proposal
        // carries a warning.
        if (auto group = retained.find(groupOf(first));
            group != retained.end() && group->second.overlaps(first.start, end))
            warnings.emplace_back("Zeitmarke überlappt ein erhaltenes Wort");
        WordCutProposal proposal;
        proposal.id = Base::UUID::random();
        proposal.trackID = first.trackID;
        proposal.start = first.start;
        proposal.end = end;
        for (std::size_t i = 0; i < run.size(); ++i)
            proposal.text += (i ? " " : "") + run[i].text;
        if (!warnings.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < warnings.size(); ++i)
                joined += (i ? " · " : "") + warnings[i];
            proposal.warning = std::move(joined);
        }
        // The size is read before the tokens are moved out, and the clear afterwards makes `run`
        // empty again for the next passage.
        cutTokens += run.size();
        proposal.tokens = std::move(run);
        run.clear();
        plan.proposals.push_back(std::move(proposal));
    };
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const TranscriptToken& token = anchors[i].token;
        // A kept word ends the run: if B and C are missing between A and D, the result is one
        // proposal with "B C". Changed wording is reported as an issue and cuts nothing.
        if (current[i] != nullptr) {
            flush();
            if (normalized(*current[i]) != normalized(token.text)) {
                WordImportIssue issue;
                issue.id = Base::UUID::random();
                issue.trackID = token.trackID;
                issue.start = token.start;
                issue.end = token.end;
                issue.message = "Text verändert, Audio bleibt erhalten: " + token.text + " → " +
                                Base::Unicode::prefixGraphemes(*current[i], 150);
                issue.token = token;
                plan.issues.push_back(std::move(issue));
            }
            continue;
        }
        // A proposal never spans two tracks or clips, so a change of either starts a new one.
        if (!run.empty() && (run.back().trackID != token.trackID || run.back().clipID != token.clipID))
            flush();
        run.push_back(token);
    }
    // A run that reaches the last anchor has no kept word after it to close it.
    flush();

    // When no word was kept, this text replaces the warnings gathered before, so that deleting
    // everything needs an explicit choice.
    if (cutTokens == anchors.size())
        for (auto& proposal : plan.proposals)
            proposal.warning = wholeTranscriptDeleted;

    // Inserted pieces are joined into a single issue, which has no track, range or token because
    // the text belongs to no recorded word.
    if (!edited.insertions.empty()) {
        std::string all;
        for (const auto& piece : edited.insertions)
            all += piece;
        WordImportIssue issue;
        issue.id = Base::UUID::random();
        issue.message =
            "In Word eingefügter Text erzeugt kein Audio: " + Base::Unicode::prefixGraphemes(all, 1000);
        plan.issues.push_back(std::move(issue));
    }

    std::map<std::string, WordCommentText> commentTexts;
    // The comments part is optional; it is missed only when the document has a comment marker,
    // which then finds no text below.
    if (auto part = parts.find("word/comments.xml"); part != parts.end()) {
        WordCommentReader reader;
        WordXML::parse(part->second, reader);
        commentTexts = std::move(reader.comments);
    }
    std::unordered_map<Base::UUID, const TranscriptToken*> byAnchor;
    for (const auto& anchor : anchors)
        byAnchor.emplace(anchor.id, &anchor.token);
    for (const auto& [id, words] : edited.comments) { // ascending by id as text: "10" before "2"
        auto text = commentTexts.find(id);
        if (text == commentTexts.end())
            throw PodcastError("Eine Word-Kommentarmarke hat keinen zugehörigen Kommentartext.");
        WordCustomerComment comment;
        comment.id = Base::UUID::random();
        comment.author = text->second.author;
        comment.text = text->second.text.empty() ? "Leerer Word-Kommentar" : text->second.text;
        // Words under the comment that are not in the manifest are skipped, so a comment may end
        // up without tokens.
        for (const auto& word : words)
            if (auto token = byAnchor.find(word); token != byAnchor.end())
                comment.tokens.push_back(*token->second);
        plan.comments.push_back(std::move(comment));
    }

    plan.exportID = manifest.exportID;
    plan.changeAuthors = std::move(edited.authors);
    // Moved last, because `anchors` and `byAnchor` refer into the manifest and the export id is
    // copied from it just before.
    plan.manifest = std::move(manifest);
    return plan;
}

} // namespace PodcastCore::TranscriptWordImport

/*
 * Hears the chosen assets one after another and hands back their records, working on copies of the
 * session. Arguments, consent for a cloud engine and track membership are settled before any media
 * is opened. Each asset then goes through size check, mono file, engine, shift to asset frames,
 * optional bleed filter, sorting and a trial validation, with words and issues gathered in lists
 * that live for that asset alone. An exception at one asset ends the run, and the records finished
 * before it are lost with it.
 */
#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"
#include "PodcastCore/Storage/WorkFiles.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace AutopilotCore {

using PodcastCore::AssetTranscript;
using PodcastCore::AudioAsset;
using PodcastCore::PodcastError;
using PodcastCore::Session;
using PodcastCore::TranscriptWord;

namespace {

// Removes the work folder with everything in it; errors are ignored.
struct WorkFolder {
    std::filesystem::path path;
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A regular file, not a link, of exactly `bytes` bytes; checked on the opened file so that a file swapped
// after the check is not the one measured.
void checkMedia(const std::filesystem::path& file, std::uint64_t bytes) {
    const PodcastError damaged("Die vollständige Audioquelle fehlt oder ist beschädigt.");
    struct stat link {};
    // lstat looks at the path itself, so a link is seen as a link and turned down below. A missing
    // file gets the German message, while other failures such as denied access keep their errno.
    if (::lstat(file.c_str(), &link) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw damaged;
        throw Base::FileIO::SystemError(errno, file.string());
    }
    if (!S_ISREG(link.st_mode))
        throw damaged;
    // O_NOFOLLOW makes the open fail with ELOOP if a link has taken the file's place since lstat,
    // and O_NONBLOCK keeps it from waiting on a pipe put there.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOENT)
            throw damaged;
        throw Base::FileIO::SystemError(errno, file.string());
    }
    struct stat st {};
    const bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == bytes;
    ::close(fd);
    if (!ok)
        throw damaged;
}

// Two empty ids count as equal, so records without a source track replace each other but leave the
// records of a track alone.
bool sameTrack(const std::optional<Base::UUID>& a, const std::optional<Base::UUID>& b) {
    return a == b;
}

} // namespace

std::vector<AssetTranscript> SourceTranscriptionRunner::run(
    const Session& project, const std::vector<Base::UUID>& assetIDs, const std::filesystem::path& root,
    const std::string& locale, TranscriptionEngine& speech, const std::optional<Base::UUID>& sourceTrackID,
    bool suppressBleed, const PipelineCancellation& cancel, bool allowCloud,
    const TextProgressCallback& progress, const BleedFilterFactory& isolation,
    const SourceSpans& within) const {
    project.validate();
    cancel.check();
    // Duplicates collapse in the set: [A, A] gives one entry against two ids and is refused. The
    // set is used again at the end to find the stored records being replaced.
    const std::set<Base::UUID> unique(assetIDs.begin(), assetIDs.end());
    if (assetIDs.empty() || unique.size() != assetIDs.size() || locale.empty() || locale.size() > 40)
        throw PodcastError("Keine eindeutigen Audioquellen oder ungültige Sprache.");
    if (speech.usesCloud() && !allowCloud)
        throw PodcastError("Cloud-Transkription ist nicht freigegeben.");
    const PodcastCore::Track* track = nullptr;
    if (sourceTrackID) {
        for (const auto& t : project.tracks)
            if (t.id == *sourceTrackID)
                track = &t;
        // Dereferences track, which is still null when the id matched nothing; the test below
        // checks for null before it calls this.
        const auto uses = [&](const Base::UUID& asset) {
            return std::any_of(track->clips.begin(), track->clips.end(),
                               [&](const PodcastCore::Clip& c) { return c.assetID == asset; });
        };
        if (!track || !std::all_of(assetIDs.begin(), assetIDs.end(), uses))
            throw PodcastError("Transkriptquellen gehören nicht zur ausgewählten Spur.");
    }
    // Stays null unless all three conditions hold, and the filter step is then skipped for every
    // asset.
    std::unique_ptr<BleedFilter> bleed;
    if (sourceTrackID && suppressBleed && isolation)
        bleed = isolation(project, *sourceTrackID, root, cancel);

    std::filesystem::create_directories(root / "TranscriptionWork");
    // Locked while the run lives: a sweep (this or another studio's) removes it only after a kill.
    const auto held =
        PodcastCore::WorkFiles::Held::folder((root / "TranscriptionWork").string(), ".zb-transcription-");
    // Declared after the lock holder and so destroyed before it: the folder is deleted while its
    // lock is still held.
    WorkFolder work{held.path()};
    const auto report = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };

    std::vector<AssetTranscript> records;
    const double n = static_cast<double>(assetIDs.size());
    for (size_t i = 0; i < assetIDs.size(); ++i) {
        cancel.check();
        const auto found = std::find_if(project.assets.begin(), project.assets.end(),
                                        [&](const AudioAsset& a) { return a.id == assetIDs[i]; });
        if (found == project.assets.end())
            throw PodcastError("Transkriptquelle fehlt.");
        const AudioAsset& asset = *found;
        const auto media = root / "Media" / asset.filename;
        // Four bytes per float32 sample: 48,000 stereo frames must be exactly 384,000 bytes. The
        // casts come first so that the product is formed in 64 bits.
        checkMedia(media,
                   static_cast<std::uint64_t>(asset.frames) * static_cast<std::uint64_t>(asset.channels) * 4);
        const auto spans = within.find(asset.id);
        // Being listed is what counts: an asset with an empty span list is treated as partial,
        // hears nothing and keeps its stored words.
        const bool partly = spans != within.end();
        report(static_cast<double>(i) / n, (partly ? "Bereich · " : "Vollständige Datei · ") + asset.name);

        // The asset's frames [offset, offset + length) as headerless mono float32.
        const auto monoFile = [&](std::int64_t offset, std::int64_t length) -> std::filesystem::path {
            // The media file already has the wanted form and is read in place. It lies outside the
            // work folder, so the cleanup does not reach it.
            if (asset.channels != 2 && offset == 0 && length == asset.frames)
                return media;
            // A fresh name per call, since several spans of one asset each write their own file.
            const auto out = work.path / (Base::UUID::random().text() + ".f32");
            if (asset.channels == 2) {
                // The mixer renders sessions, so the stretch is wrapped as the single clip of a
                // throwaway session and rendered to one channel.
                Session alone;
                alone.assets = std::vector<AudioAsset>{asset};
                const auto clip = PodcastCore::Clip::make(Base::UUID::random(), asset.id, asset.name, 0,
                                                          offset, length, 0, 0, 0);
                alone.tracks = std::vector<PodcastCore::Track>{PodcastCore::Track::make(
                    Base::UUID::random(), asset.name, 0, 2, 0, 0, 0, false, false, false, 0, {clip})};
                PortableMixer().render(alone, root, out, 1, cancel);
                return out;
            }
            // One mono frame is four bytes, so frame 48,000 begins at byte 192,000. The whole
            // stretch is held in memory; a read that comes up short sets the stream's fail state
            // and ends in EIO.
            std::ifstream in(media, std::ios::binary);
            in.seekg(offset * 4);
            std::vector<char> bytes(static_cast<std::size_t>(length) * 4);
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::ofstream copy(out, std::ios::binary | std::ios::trunc);
            copy.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!in || !copy)
                throw Base::FileIO::SystemError(EIO, out.string());
            return out;
        };

        std::string speaker = asset.name;
        if (track)
            speaker = track->name;
        const std::string total = PodcastCore::clock(asset.frames);
        std::vector<TranscriptWord> words;
        std::vector<PodcastCore::TranscriptionIssue> issues;
        // Hears [offset, offset + length) and moves what it heard to the asset's frames; a span's words
        // end at its end, so that they never overlap the words kept after it.
        const auto hear = [&](std::int64_t offset, std::int64_t length, double done, double share) {
            const TranscriptionRequest request{sourceTrackID.value_or(asset.id), speaker,
                                               monoFile(offset, length), locale, length};
            auto result = speech.transcribeWithReport(request, cancel, [&](double f) {
                // NaN has to be caught before clamp, which would pass it through, and converting
                // it to an integer below would be undefined.
                f = std::isnan(f) ? 1.0 : std::clamp(f, 0.0, 1.0);
                const auto at =
                    offset + static_cast<std::int64_t>(std::floor(static_cast<double>(length) * f));
                // Asset index, finished part and current share add up before dividing by the asset
                // count: for the second of two assets with done 0.25, share 0.5 and f 0.5, that is
                // (1 + 0.25 + 0.25) / 2 = 0.75.
                report((static_cast<double>(i) + done + share * f) / n,
                       "Transkript · " + asset.name + " · " + PodcastCore::clock(at) + " / " + total);
            });
            cancel.check();
            const auto moved = [&](std::int64_t at) {
                // The engine counts from the start of the file it was given. With offset 480,000
                // and length 96,000, a word ending at 100,000 would land on 580,000 and is cut to
                // 576,000.
                return partly ? std::min(at + offset, offset + length) : at;
            };
            for (auto& w : result.words) {
                w.start = moved(w.start);
                w.end = moved(w.end);
                words.push_back(std::move(w));
            }
            for (auto& issue : result.issues) {
                issue.start = moved(issue.start);
                issue.end = moved(issue.end);
                issues.push_back(std::move(issue));
            }
        };
        if (!partly) {
            hear(0, asset.frames, 0, 1);
        } else {
            const auto outside = [&](std::int64_t start, std::int64_t end) {
                // Ranges are half-open: for a span starting at 480,000, a stored word ending at
                // 480,000 stays, while one ending at 480,001 is dropped and left to the new
                // hearing.
                const auto meets = [&](const PodcastCore::EditRange& r) { return start < r.upper && end > r.lower; };
                return std::none_of(spans->second.begin(), spans->second.end(), meets);
            };
            for (const auto& stored : project.sourceTranscripts)
                if (stored.assetID == asset.id && sameTrack(stored.sourceTrackID, sourceTrackID)) {
                    std::copy_if(stored.words.begin(), stored.words.end(), std::back_inserter(words),
                                 [&](const TranscriptWord& w) { return outside(w.start, w.end); });
                    std::copy_if(stored.issues.begin(), stored.issues.end(), std::back_inserter(issues),
                                 [&](const auto& issue) { return outside(issue.start, issue.end); });
                }
            std::int64_t heard = 0, all = 0;
            // All spans are checked before the first is heard, so a bad one costs no engine time.
            // As none is empty, the total used as divisor below is above zero.
            for (const auto& r : spans->second) {
                if (r.isEmpty() || r.upper > asset.frames)
                    throw PodcastError("Der Bereich liegt außerhalb der Audioquelle.");
                all += r.length();
            }
            // Progress is weighted by length: with spans of 96,000 and 288,000 frames, the second
            // starts at 0.25 and covers 0.75.
            for (const auto& r : spans->second) {
                hear(r.lower, r.length(), static_cast<double>(heard) / static_cast<double>(all),
                     static_cast<double>(r.length()) / static_cast<double>(all));
                heard += r.length();
            }
        }

        // Runs after the shift because the filter is given the asset id and words in that asset's
        // frames. Kept stored words pass through it too, and the list is not yet sorted by time.
        if (bleed)
            words = bleed->filter(std::move(words), asset.id, cancel);
        // Kept and new words were appended in separate groups and are interleaved here; words with
        // the same start keep their relative order.
        std::stable_sort(words.begin(), words.end(),
                         [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
        if (partly)
            std::stable_sort(issues.begin(), issues.end(),
                             [](const auto& a, const auto& b) { return a.start < b.start; });
        records.push_back(AssetTranscript::make(asset.id, speech.transcriptName(locale), locale, std::move(words),
                                                speech.usesCloud(), std::move(issues), sourceTrackID));

        // Tries the new record in a copy of the session, in place of the old one, so that an
        // invalid result stops the run before the next asset is heard.
        Session alone = project;
        auto& kept = alone.sourceTranscripts.mutableItems();
        std::erase_if(kept, [&](const AssetTranscript& t) {
            return t.assetID == asset.id && sameTrack(t.sourceTrackID, sourceTrackID);
        });
        kept.push_back(records.back());
        alone.validateSourceTranscripts();
    }

    // The records passed one by one; this checks them side by side in the session the caller would
    // end up with. The copy is then dropped.
    Session together = project;
    auto& kept = together.sourceTranscripts.mutableItems();
    std::erase_if(kept, [&](const AssetTranscript& t) {
        return unique.count(t.assetID) > 0 && sameTrack(t.sourceTrackID, sourceTrackID);
    });
    kept.insert(kept.end(), records.begin(), records.end());
    together.validate();

    // A cancellation arriving during validation still ends the run here, before completion is
    // reported.
    cancel.check();
    // Stored issues kept from outside the spans count as well, so a flawless new hearing can still
    // end with the text asking for a check.
    const bool doubtful = std::any_of(records.begin(), records.end(),
                                      [](const AssetTranscript& r) { return !r.issues.empty(); });
    report(1, doubtful ? "Analyse abgeschlossen · Transkript mit Prüfbedarf" : "Analyse abgeschlossen");
    return records;
}

} // namespace AutopilotCore

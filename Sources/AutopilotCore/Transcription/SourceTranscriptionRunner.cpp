#include "AutopilotCore/Transcription/SourceTranscriptionRunner.hpp"

#include "AutopilotCore/Mixer/PortableMixer.hpp"
#include "Base/FileIO.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Session/TimeBase.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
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
    if (::lstat(file.c_str(), &link) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw damaged;
        throw Base::FileIO::SystemError(errno, file.string());
    }
    if (!S_ISREG(link.st_mode))
        throw damaged;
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

bool sameTrack(const std::optional<Base::UUID>& a, const std::optional<Base::UUID>& b) {
    return a == b;
}

} // namespace

std::vector<AssetTranscript> SourceTranscriptionRunner::run(
    const Session& project, const std::vector<Base::UUID>& assetIDs, const std::filesystem::path& root,
    const std::string& locale, TranscriptionEngine& speech, const std::optional<Base::UUID>& sourceTrackID,
    bool suppressBleed, const PipelineCancellation& cancel, bool allowCloud,
    const TextProgressCallback& progress, const BleedFilterFactory& isolation) const {
    project.validate();
    cancel.check();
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
        const auto uses = [&](const Base::UUID& asset) {
            return std::any_of(track->clips.begin(), track->clips.end(),
                               [&](const PodcastCore::Clip& c) { return c.assetID == asset; });
        };
        if (!track || !std::all_of(assetIDs.begin(), assetIDs.end(), uses))
            throw PodcastError("Transkriptquellen gehören nicht zur ausgewählten Spur.");
    }
    std::unique_ptr<BleedFilter> bleed;
    if (sourceTrackID && suppressBleed && isolation)
        bleed = isolation(project, *sourceTrackID, root, cancel);

    WorkFolder work{root / "TranscriptionWork" / Base::UUID::random().text()};
    std::filesystem::create_directories(work.path);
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
        checkMedia(media,
                   static_cast<std::uint64_t>(asset.frames) * static_cast<std::uint64_t>(asset.channels) * 4);
        report(static_cast<double>(i) / n, "Vollständige Datei · " + asset.name);

        std::filesystem::path mono = media;
        if (asset.channels == 2) {
            Session alone;
            alone.assets = std::vector<AudioAsset>{asset};
            const auto clip = PodcastCore::Clip::make(Base::UUID::random(), asset.id, asset.name, 0, 0,
                                                      asset.frames, 0, 0, 0);
            alone.tracks = std::vector<PodcastCore::Track>{PodcastCore::Track::make(
                Base::UUID::random(), asset.name, 0, 2, 0, 0, 0, false, false, false, 0, {clip})};
            mono = work.path / (Base::UUID::random().text() + ".f32");
            PortableMixer().render(alone, root, mono, 1, cancel);
        }

        std::string speaker = asset.name;
        if (track)
            speaker = track->name;
        const TranscriptionRequest request{sourceTrackID.value_or(asset.id), speaker, mono, locale,
                                           asset.frames};
        const std::string total = PodcastCore::clock(asset.frames);
        auto result = speech.transcribeWithReport(request, cancel, [&](double f) {
            f = std::isnan(f) ? 1.0 : std::clamp(f, 0.0, 1.0);
            const auto done = static_cast<std::int64_t>(std::floor(static_cast<double>(asset.frames) * f));
            report((static_cast<double>(i) + f) / n,
                   "Transkript · " + asset.name + " · " + PodcastCore::clock(done) + " / " + total);
        });
        cancel.check();

        std::vector<TranscriptWord> words = std::move(result.words);
        if (bleed)
            words = bleed->filter(std::move(words), asset.id, cancel);
        std::stable_sort(words.begin(), words.end(),
                         [](const TranscriptWord& a, const TranscriptWord& b) { return a.start < b.start; });
        records.push_back(AssetTranscript::make(asset.id, speech.name(), locale, std::move(words),
                                                speech.usesCloud(), std::move(result.issues), sourceTrackID));

        Session alone = project;
        auto& kept = alone.sourceTranscripts.mutableItems();
        std::erase_if(kept, [&](const AssetTranscript& t) {
            return t.assetID == asset.id && sameTrack(t.sourceTrackID, sourceTrackID);
        });
        kept.push_back(records.back());
        alone.validateSourceTranscripts();
    }

    Session together = project;
    auto& kept = together.sourceTranscripts.mutableItems();
    std::erase_if(kept, [&](const AssetTranscript& t) {
        return unique.count(t.assetID) > 0 && sameTrack(t.sourceTrackID, sourceTrackID);
    });
    kept.insert(kept.end(), records.begin(), records.end());
    together.validate();

    cancel.check();
    const bool doubtful = std::any_of(records.begin(), records.end(),
                                      [](const AssetTranscript& r) { return !r.issues.empty(); });
    report(1, doubtful ? "Analyse abgeschlossen · Transkript mit Prüfbedarf" : "Analyse abgeschlossen");
    return records;
}

} // namespace AutopilotCore

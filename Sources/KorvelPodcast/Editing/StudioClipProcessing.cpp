// Peak normalising through clip gain and polarity inversion of the processed clips.

#include "KorvelPodcast/Editing/StudioClipProcessing.hpp"

#include "Base/GermanNumber.hpp"
#include "Base/SystemErrorText.hpp"
#include "KorvelPodcast/Displays/Prompts.hpp"
#include "KorvelPodcast/Engine/MappedAsset.hpp"
#include "KorvelPodcast/Store/MainTask.hpp"
#include "KorvelPodcast/Store/StudioSelection.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Widgets/NumberText.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace KorvelPodcast {

namespace {

using PodcastCore::PodcastError;
using PodcastCore::Session;

// Changes the gain or polarity of audio clips as session values, without rewriting their audio.
// Both commands share one rule for which clips are meant. Normalising asks for a target, measures
// the peaks on a worker from a snapshot, and then writes the resulting gains into the session
// current at that time, provided the same folder is still open. Inverting needs no samples and
// commits at once.
bool overlaps(std::int64_t start, std::int64_t length, const PodcastCore::EditRange& range) {
    // The end of a clip and the upper bound lie outside: a clip from 0 to 100 does not meet a
    // range starting at 100, as 100 < 100 is false.
    return start < range.upper && range.lower < start + length;
}

// Measures on the worker, installs on the main thread. Only the root is compared, not the whole
// session, because gains are matched by clip id. The busy flag set in startNormalizing is cleared
// after success and failure; if the store is gone, finished is not called.
MainTask normalizeTask(QPointer<StudioStore> store, std::set<Base::UUID> ids, Session snapshot,
                       std::string root, double targetDB, std::function<void(bool)> finished) {
    auto work = [ids, snapshot = std::move(snapshot), root, targetDB] {
        // Null and the empty function switch off cancellation and progress for this run.
        return StudioClipProcessing::normalizedGains(ids, snapshot, root, targetDB, nullptr, {});
    };
    auto awaiter = settledOnWorker(longJobs(), std::move(work));
    auto ended = co_await awaiter;
    StudioStore* self = store.data();
    if (self == nullptr)
        co_return;
    bool installed = false;
    if (!ended.value) {
        studioStatus(*self).setStatus("Normalisieren: " + ended.failure);
    } else if (self->workRoot() == root) {
        // Another session opened meanwhile: its clips are not the measured ones.
        try {
            StudioClipProcessing::installNormalizedGains(*self, *ended.value, targetDB);
            installed = true;
        } catch (const std::exception& error) {
            studioStatus(*self).setStatus("Normalisieren: " + Base::FileIO::failureText(error));
        }
    }
    self->setIsBusy(false);
    if (finished)
        finished(installed);
}

} // namespace

// A timeline selection wins, then the single selected clip, then the edit tracks, narrowed to the
// edit range if there is one.
std::set<Base::UUID> StudioClipProcessing::processingClipIDs(const StudioStore& store) {
    const std::vector<PodcastCore::Track> tracks = store.session().visibleAudioTracks();
    std::set<Base::UUID> out;
    // Decided by the selection itself, not by the matches: if it holds only clips outside the
    // visible audio tracks, the result is empty and the later rules do not apply.
    if (!store.selection().selectedTimelineClips().empty()) {
        for (const auto& track : tracks)
            for (const auto& clip : track.clips)
                if (store.selection().selectedTimelineClips().count(clip.id) != 0)
                    out.insert(clip.id);
        return out;
    }
    if (store.selection().selectedClip())
        return {*store.selection().selectedClip()};
    const std::set<Base::UUID> editTracks = store.editTrackIDs();
    const std::optional<PodcastCore::EditRange> range = store.editRange();
    for (const auto& track : tracks)
        if (editTracks.count(track.id) != 0)
            for (const auto& clip : track.clips)
                if (!range || overlaps(clip.start, clip.length, *range))
                    out.insert(clip.id);
    return out;
}

std::optional<double> StudioClipProcessing::parseTarget(std::string text) {
    const std::optional<double> value = NumberText::parse(QString::fromStdString(text));
    // Both limits are allowed: -24 and 0 pass, 0.5 and -30 give no value.
    if (!value || *value < -24 || *value > 0)
        return std::nullopt;
    return value;
}

std::string StudioClipProcessing::targetText(double value) {
    std::string text = Base::GermanNumber::shortest(value);
    // Whole numbers get a decimal, so -6 reads \"-6,0\" while -2,5 stays as it is. Infinity and
    // NaN are left without one.
    if (text.find(',') == std::string::npos && std::isfinite(value))
        text += ",0";
    return text;
}

void StudioClipProcessing::normalizeSelectedAudio(StudioStore& store) {
    if (!store.canEdit())
        return;
    std::set<Base::UUID> ids = processingClipIDs(store);
    if (ids.empty()) {
        studioStatus(store).setStatus(nothingSelected);
        return;
    }
    Alert alert;
    alert.title = "Audioclips normalisieren";
    alert.message = "Peak-Ziel pro Clip in dBFS. Stereo bleibt gekoppelt. Originaldateien bleiben erhalten.";
    alert.buttons = {{"Normalisieren", ButtonRole::accept}, {"Abbrechen", ButtonRole::reject}};
    // The default is written with the typographic minus sign U+2212, not a hyphen, so the parser
    // behind parseTarget has to accept it.
    alert.field = AlertTextField{"\u22121", 180, 24};
    const AlertAnswer answer = store.prompts().alert(alert);
    // The dialog ran its own event loop: another job may have started meanwhile.
    if (answer.button != 0 || !store.canEdit())
        return;
    const std::optional<double> target = parseTarget(answer.text);
    if (!target) {
        studioStatus(store).setStatus(badTarget);
        return;
    }
    startNormalizing(store, std::move(ids), *target);
}

void StudioClipProcessing::startNormalizing(StudioStore& store, std::set<Base::UUID> ids, double targetDB,
                                            std::function<void(bool)> finished) {
    // Must precede the task, which clears the flag when it is done.
    store.setIsBusy(true);
    studioStatus(store).setStatus("Clip-Peaks werden analysiert …");
    normalizeTask(QPointer<StudioStore>(&store), std::move(ids), store.session(), store.workRoot(), targetDB,
                  std::move(finished));
}

std::map<Base::UUID, double> StudioClipProcessing::normalizedGains(
    const std::set<Base::UUID>& ids, const Session& session, const std::string& root, double targetDB,
    const AutopilotCore::PipelineCancellation* cancel, const std::function<void(double)>& progress) {
    std::vector<const PodcastCore::Clip*> clips;
    // Has to live as long as clips, whose pointers lead into this vector.
    const std::vector<PodcastCore::Track> tracks = session.visibleAudioTracks();
    for (const auto& track : tracks)
        for (const auto& clip : track.clips)
            if (ids.count(clip.id) != 0)
                clips.push_back(&clip);
    // One mapping for each asset, reused when several clips cut from the same file.
    std::map<Base::UUID, std::unique_ptr<MappedAsset>> maps;
    std::map<Base::UUID, double> gains;
    const double n = static_cast<double>(clips.size());
    for (std::size_t k = 0; k < clips.size(); ++k) {
        const PodcastCore::Clip& clip = *clips[k];
        if (cancel != nullptr)
            cancel->check();
        // Counts clips already done: with four clips 0, 0.25, 0.5 and 0.75, then 1 at the end.
        // With no clips the loop is skipped and n = 0 is never a divisor.
        if (progress)
            progress(static_cast<double>(k) / n);
        const std::optional<PodcastCore::AudioAsset> asset = session.asset(clip.assetID);
        if (!asset)
            throw PodcastError("Audioquelle fehlt.");
        // A damaged or foreign session must not make the scan read past the mapped file.
        const std::int64_t channels = asset->channels;
        // The length is compared with the remaining frames rather than adding offset and length,
        // which could overflow. With 1000 frames and offset 900, a length of 200 fails because 200
        // > 100.
        if ((channels != 1 && channels != 2) || clip.offset < 0 || clip.length < 0 ||
            clip.offset > asset->frames || clip.length > asset->frames - clip.offset)
            throw PodcastError("Audiodaten beschädigt: " + asset->name);
        auto& mapped = maps[asset->id];
        if (!mapped)
            mapped = std::make_unique<MappedAsset>(*asset, root);
        const float* samples = mapped->samples();
        double peak = 0;
        const std::int64_t length = clip.length;
        for (std::int64_t i = 0; i < length; ++i) {
            // Checked every 65536 frames, so a long clip can be cancelled midway without a check
            // at each sample.
            if (i % 65536 == 0 && cancel != nullptr)
                cancel->check();
            // Weight of the linear fades, so the peak is the one heard after fading. With a
            // fade-in of 100, frame 50 counts half. With a fade-out of 100 in a clip of 1000,
            // frame 949 has 50 left and also counts half. Where both overlap, the smaller weight
            // holds.
            double w = 1;
            if (clip.fadeIn > 0)
                w = std::min(static_cast<double>(i) / static_cast<double>(clip.fadeIn), 1.0);
            if (clip.fadeOut > 0)
                w = std::min(static_cast<double>(length - 1 - i) / static_cast<double>(clip.fadeOut), w);
            const float* frame = samples + (clip.offset + i) * channels;
            for (std::int64_t c = 0; c < channels; ++c) {
                const float sample = frame[c];
                // Tested even where the fade weight is 0. Without it a NaN would slip through the
                // comparison in std::max unnoticed.
                if (!std::isfinite(sample))
                    throw PodcastError("Audioclip enthält ungültige Samples: " + clip.name);
                const double candidate = w > 0 ? w * std::fabs(static_cast<double>(sample)) : 0.0;
                // One peak over both channels gives a stereo clip a single gain and keeps its
                // balance.
                peak = std::max(peak, candidate);
            }
        }
        // A clip for which no gain comes back has no entry in the result, and installing leaves
        // its gain as it was.
        if (const auto gain = PodcastCore::AudioClipProcessing::normalizedGain(peak, targetDB))
            gains[clip.id] = *gain;
    }
    if (progress)
        progress(1);
    return gains;
}

void StudioClipProcessing::installNormalizedGains(StudioStore& store,
                                                  const std::map<Base::UUID, double>& gains,
                                                  double targetDB) {
    // Starts from the current session, not the measured snapshot. Ids no longer present are simply
    // not found. The gain replaces the old one rather than adding to it, matching a peak measured
    // without the clip's gain.
    Session next = store.session();
    for (auto& track : next.tracks.mutableItems())
        for (auto& clip : track.clips.mutableItems())
            if (auto found = gains.find(clip.id); found != gains.end())
                clip.gainDB = found->second;
    StudioStore::CommitOptions options;
    options.prepare = true;
    options.respectGroups = true;
    options.whenEditable = false; // the store is busy with this very job
    options.throws = true;
    options.message = std::to_string(gains.size()) +
                      (gains.size() == 1 ? " Audioclip auf " : " Audioclips auf ") + targetText(targetDB) +
                      " dBFS Peak normalisiert · Clip-Gain, Undo verfügbar.";
    store.commit(std::move(next), options);
}

void StudioClipProcessing::invertSelectedPhase(StudioStore& store) {
    if (!store.canEdit())
        return;
    const std::set<Base::UUID> ids = processingClipIDs(store);
    if (ids.empty()) {
        studioStatus(store).setStatus(nothingSelected);
        return;
    }
    Session next = store.session();
    // An unset phaseInverted counts as false, so the first call sets true and the second sets
    // false. Each clip flips on its own, so a mixed selection stays mixed.
    for (auto& track : next.tracks.mutableItems())
        for (auto& clip : track.clips.mutableItems())
            if (ids.count(clip.id) != 0)
                clip.phaseInverted = !clip.phaseInverted.value_or(false);
    // Unlike the gain installation, this runs without a job of its own holding the store busy, so
    // whenEditable and throws keep their defaults.
    StudioStore::CommitOptions options;
    options.prepare = true;
    options.respectGroups = true;
    options.message = "Polarität der ausgewählten Audioclips invertiert · Undo verfügbar.";
    store.commit(std::move(next), options);
}

} // namespace KorvelPodcast

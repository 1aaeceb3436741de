#pragma once

// The document of one podcast episode, held as one plain value; undo keeps whole earlier values. The large
// arrays are copy-on-write, so a copy costs a few reference counts until one of its arrays is written.
// Queries are const. The few members that edit (insert, insertStereoPair, updateTemplateLabels) change the
// value they are called on, so a caller edits a copy and commits it: `Session next = current;`, edit
// `next`, then hand `next` on. Where each member lives: the folder's README.md.

#include "Base/CowArray.hpp"
#include "Base/JSONCoding.hpp"
#include "PodcastCore/Editing/EditGroup.hpp"
#include "PodcastCore/Mixer/PluginInsert.hpp"
#include "PodcastCore/Review/AutopilotRecords.hpp"
#include "PodcastCore/Review/CustomerRevision.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"
#include "PodcastCore/Review/GainPoint.hpp"
#include "PodcastCore/Review/ReviewMarker.hpp"
#include "PodcastCore/Review/TrackTranscript.hpp"
#include "PodcastCore/Session/AudioTimeline.hpp"
#include "PodcastCore/Session/SessionConfiguration.hpp"
#include "PodcastCore/Sync/SpeakerFollow.hpp"
#include "PodcastCore/Transcript/TranscriptRecords.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace PodcastCore {

struct SessionMediaEntry;
struct StereoImportFiles;
enum class EditMode;

// Subgroups 1 to 4 named "Subgruppe 1" to "Subgruppe 4", level 0 dB, centred, four empty slots each.
std::vector<Subgroup> defaultSubgroups();

struct Session {
    static constexpr std::int64_t currentVersion = 18;

    std::optional<SessionAudioConfiguration> audioConfiguration;
    std::optional<SpeakerFollowSettings> speakerFollow;
    std::optional<bool> detachedAudioLinking; // absent counts as true
    std::int64_t version = currentVersion;
    std::string title = "Neue Podcastfolge";
    double sampleRate = 48000;
    double masterDB = 0;
    bool masterMuted = false;
    InsertSlots masterInserts = emptyInsertSlots();
    Base::CowArray<AudioAsset> assets;
    Base::CowArray<Track> tracks;
    std::vector<Chapter> chapters;
    std::vector<Subgroup> subgroups = defaultSubgroups();
    Base::CowArray<GainPoint> masterAutomation;
    Base::CowArray<TrackTranscript> transcripts;
    Base::CowArray<AssetTranscript> sourceTranscripts;
    Base::CowArray<ReviewMarker> reviewMarkers;
    Base::CowArray<CustomerRevision> customerRevisions;
    Base::CowArray<DeliveryReport> deliveryReports;
    VideoTimeline video;
    std::vector<EditGroup> editGroups;
    std::optional<AutopilotRun> autopilot;

    // The standard podcast layout: four mono and four stereo tracks with new ids, named subgroups.
    static Session podcast();

    // Ordinary mono and stereo tracks; camera sound and detached camera sound tracks are not counted.
    std::int64_t monoCount() const;
    std::int64_t stereoCount() const;

    // The stored configuration, or BWF, 48 kHz, 24 bit, last used devices.
    SessionAudioConfiguration recordingConfiguration() const;

    // The one check every stored or edited session passes; throws PodcastError at the first violation,
    // in a fixed order, and changes nothing.
    void validate() const;
    void validateAutopilot() const;
    void validateSourceTranscripts() const;
    void validateCustomerReviews() const;
    void validateDeliveryReports() const;

    // The largest clip end over all tracks (and the video end when video is on); at least 1.
    std::int64_t duration() const;
    // Whether the track is heard: audibleBeforeSubgroup and its subgroup not muted.
    bool audible(const Track& track) const;

    // ---- mixer channels (Mixer/InsertChannels.cpp, Mixer/InsertTransfer.cpp) ----
    // The tracks in order, then the subgroups in order, then the master.
    std::vector<InsertChannel> insertChannels() const;
    // The stored slots of the channel; four empty slots for a channel that does not exist.
    InsertSlots inserts(const InsertChannel& channel) const;
    // Stores the slots unchanged; a channel that does not exist is not written.
    void setInserts(InsertSlots slots, const InsertChannel& channel);
    // The channel count its plug-ins get: the track's (1 for an unknown track), 2 for the others.
    std::int64_t channelFormat(const InsertChannel& channel) const;
    std::string channelName(const InsertChannel& channel) const;
    // Mutes and solos of tracks and subgroups, before the subgroup's mute.
    bool audibleBeforeSubgroup(const Track& track) const;
    // Moves or copies an insert into a slot, making room in the destination channel; throws PodcastError
    // and changes nothing on failure.
    void transferInsert(const InsertChannel& source, std::int64_t slot, const InsertChannel& destination,
                        std::int64_t destinationSlot, bool copy);
    // The tracks the editor shows: all but camera sound tracks, in session order.
    std::vector<Track> visibleAudioTracks() const;
    bool canAddTrack(std::int64_t channels) const;
    std::optional<AudioAsset> asset(const Base::UUID& id) const;
    // The same lookup without a copy.
    const AudioAsset* findAsset(const Base::UUID& id) const;

    // A per-track word on the timeline, through the track's sync edit when one is in force (Review/).
    struct EditRange transcriptRange(const TranscriptWord& word, const Base::UUID& trackID) const;
    // Markers for the recognition issues of these assets' source transcripts, one per clip that plays
    // the passage; and where a marker lies now, or nothing when its anchor is gone (Transcript/).
    std::vector<ReviewMarker> sourceTranscriptionReviewMarkers(const std::set<Base::UUID>& assetIDs) const;
    std::optional<struct EditRange> resolvedReviewRange(const ReviewMarker& marker) const;

    // ---- placing media (changes this session only after all checks; validates nothing) ----
    // Puts the asset on the wished track if it fits, else on the first free track of its format, else on
    // a new track; returns the track's and the new clip's ids. Throws PodcastError.
    std::pair<Base::UUID, Base::UUID> insert(const AudioAsset& asset, std::int64_t at,
                                             std::optional<Base::UUID> into);
    // The pool browser's rows, sorted by name in the German file-browser order.
    std::vector<SessionMediaEntry> mediaPool() const;
    // The track an audio import goes onto, or nothing for a new track.
    std::optional<Base::UUID> audioImportTarget(std::int64_t channels,
                                                std::optional<Base::UUID> explicitTrack,
                                                std::optional<Base::UUID> selected,
                                                const std::set<Base::UUID>& selection) const;
    // Places a split stereo file on two mono tracks; validates, and changes nothing on failure.
    std::pair<Base::UUID, Base::UUID> insertStereoPair(const StereoImportFiles& files, std::int64_t at,
                                                       const Base::UUID& left, const Base::UUID& right);
    // ---- the autopilot run record (Review/AutopilotRebuild.cpp) ----
    // Puts the baselined tracks and the master automation back together from the run's baselines and the
    // edits in force; never fails, and leaves the record itself as it is.
    void rebuildAutopilot();
    // Switches a stage's results on or off; sync and leveling also switch normalization off. The report
    // becomes stale and unverified either way.
    void setAutopilotStage(AutopilotStageKind stage, bool enabled);
    // Brings the default names of the older podcast template up to date.
    void updateTemplateLabels();

    // ---- clip moves and magnetic links (Editing/ClipMoves.cpp) ----
    // The session's linking switch; absent counts as on.
    bool detachedAudioIsLinked() const;
    // The clips the user may drag or delete: those of the visible audio tracks and the video clips.
    std::set<Base::UUID> editableClipIDs() const;
    // `ids` with every detached sound clip and its picture that one of them names, while linking is on.
    std::set<Base::UUID> magneticallyLinkedClipIDs(const std::set<Base::UUID>& ids) const;
    // A copy with the clips moved by `offset` (a leftward move stops at frame 0); moving every clip moves
    // the timeline's own marks too. Throws PodcastError; validated.
    Session movingClips(const std::set<Base::UUID>& ids, std::int64_t offset, bool linkAudio) const;
    // Places a pool stereo file's two channel files on two mono tracks; returns the left track's id and
    // its new clip's id. Changes this session only on success.
    std::pair<Base::UUID, Base::UUID> insertStereoFromPool(const StereoImportFiles& files, std::int64_t at,
                                                           const Base::UUID& left, const Base::UUID& right,
                                                           const std::optional<Clip>& clip);

    // ---- camera sound (Video/VideoOriginalAudio.cpp, Video/CameraSoundReplacement.cpp) ----
    // Derives one camera sound clip per linked video clip, on one camera sound track per video track.
    // Changes this session only when it succeeds; throws PodcastError.
    void synchronizeVideoAudio();
    // Moves a clip's camera sound onto an ordinary track, magnetically linked to the picture; returns the
    // track's and the new clip's ids. Validates, and changes nothing on failure.
    std::pair<Base::UUID, Base::UUID> detachAudio(const Base::UUID& videoClipID);
    // Puts a new stereo asset in place of a movie's camera sound, for every clip that used the old one.
    void replaceCameraSound(const Base::UUID& movieID, const AudioAsset& replacement);
    // A copy with one video clip edge trimmed (through its edit group when it has one) and the linked
    // detached sound moved by the same amount; throws PodcastError (Video/VideoTrimming.cpp).
    Session trimmingVideo(const Base::UUID& clipID, std::int64_t to, bool startEdge, EditMode mode) const;
    // The sound asset of the clip's movie; the attached form is empty once the clip's sound was detached.
    std::optional<AudioAsset> originalAudio(const VideoClip& clip) const;
    std::optional<AudioAsset> attachedAudio(const VideoClip& clip) const;

    bool operator==(const Session&) const = default;

    // Writes every key; the optional records and the linking switch only when present. Throws
    // Base::JSON::EncodingError when a number is not finite.
    void toJSON(Base::JSON::Value& out) const;
    // Reads with the defaults of the empty session and raises older versions (channel repair of
    // version 1, link repair of detached camera sound up to version 12). Validates nothing.
    static Session fromJSON(const Base::JSON::Value& in);
};

} // namespace PodcastCore

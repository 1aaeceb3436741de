#pragma once

// The waveform of the part of a source asset one clip card shows. From the clip's range, the zoom and the
// visible width it works out the frames (the visible slice widened to a grid along the clip, so the
// request does not follow every draw window) and the resolution worth drawing, reads those peaks from
// the detailed waveform cache off the main thread after a short debounce, and keeps the latest results in
// a small process-wide recent cache, so zooming back, scrolling back and new views reuse them at once.
// A result that arrives after the view's key changed is dropped. Main thread only, except the cache read.
//
// One view per clip in LaneWaveforms. A request (WaveformReadRequest, about one peak per device pixel) is first
// looked up in the recent cache (keyed with the file's size and mtime), else read after the debounce
// (WaveformLoading::debounce) from DetailedWaveformCache on a small pool under a TaskScope, in WaveformReadBatch
// tasks of one source (one queued call back per batch). endReads() ends reads at quit.

#ifndef Q_MOC_RUN
#include "PodcastCore/Session/Session.hpp"
#include "WaveformSupport/AssetWaveformCache.hpp"
#include "WaveformSupport/DetailedWaveformCache.hpp"
#endif

#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QFont;
class QPainter;

namespace KorvelPodcast {

class AudioLane;
struct WaveformReadBatch;
struct ClipCardItem;

// What the view is asked to show; equal inputs need nothing new.
struct AssetWaveformInput {
    PodcastCore::AudioAsset asset;
    std::string root;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    double scale = 100;
    double localOffset = 0;
    bool compact = false;
    std::int64_t placement = 0;
    QColor ink = Qt::white;
    double gainDB = 0;

    bool operator==(const AssetWaveformInput& other) const;
};

// What the cards of one asset share (the asset, the work root, the zoom; the per-card numbers unused),
// under a serial that is new whenever it changes: one nonzero serial, one source.
struct AssetWaveformSource {
    AssetWaveformInput input;
    std::uint64_t serial = 0;
};

// The part of an input that differs between the cards of one asset.
struct AssetWaveformCard {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    double localOffset = 0;
    std::int64_t placement = 0;
    QColor ink = Qt::white;
    double gainDB = 0;
};

// Size and modification time of the media file: a file rewritten in place is another source.
struct MediaStamp {
    std::int64_t bytes = -1;
    std::int64_t modifiedNanoseconds = 0;

    static MediaStamp of(const PodcastCore::AudioAsset& asset, const std::string& root);
    bool operator==(const MediaStamp&) const = default;
};

struct AssetWaveformViewKey {
    WaveformSupport::AssetWaveformKey asset;
    MediaStamp stamp;
    WaveformSupport::WaveformReadRequest request;
    std::int64_t placement = 0;

    bool sameSource(const AssetWaveformViewKey& other) const {
        return asset == other.asset && stamp == other.stamp;
    }
    bool operator==(const AssetWaveformViewKey& other) const {
        return sameSource(other) && request == other.request && placement == other.placement;
    }
};

// An asset's key and its media file's stamp, worked out for the first card of a pass whose input changed
// and given to the pass's other cards of that source: one look at the file a pass, not one a card.
struct AssetWaveformIdentity {
    std::optional<std::pair<WaveformSupport::AssetWaveformKey, MediaStamp>> found;
};

// How the views load: the cache to read and the debounce before a read. Tests put their own.
struct WaveformLoading {
    WaveformSupport::DetailedWaveformCache* cache = nullptr; // none: the shared cache
    // Runs the callback after the debounce of 8 ms. The default is one timer for every view's requests:
    // the first starts it, those asked for until it ends are read with it, a few of one source to a
    // background task, and their results come back to the main thread in one event a task.
    std::function<void(std::function<void()>)> debounce;
};

class AssetWaveformView {
  public:
    struct Loaded {
        AssetWaveformViewKey key;
        WaveformSupport::DetailedWaveform waveform;
    };

    static constexpr std::size_t recentLimit = 32;
    // Requests cover the visible slice widened to whole steps of this many points from the clip's start.
    static constexpr double requestGrid = 1'024;
    static constexpr std::int64_t recentByteLimit = 16'777'216;

    // `changed` asks the host to repaint after a result or failure was applied.
    explicit AssetWaveformView(std::function<void()> changed);
    ~AssetWaveformView();
    AssetWaveformView(const AssetWaveformView&) = delete;
    AssetWaveformView& operator=(const AssetWaveformView&) = delete;

    // Takes the inputs and the width in points; a changed key cancels the running load and starts one.
    // `shared`, when given, holds the key and stamp of the input's asset and root, or takes them.
    void update(const AssetWaveformInput& input, double width, double displayScale,
                AssetWaveformIdentity* shared = nullptr);
    // The same with `source`'s shared part and the card's numbers. The numbers are compared first, then the
    // source by its serial and its strings only when the view last had another serial: an unchanged card
    // copies and compares no string.
    void update(const AssetWaveformSource& source, const AssetWaveformCard& card, double width,
                double displayScale, AssetWaveformIdentity* shared = nullptr);
    // Draws the plot, or the status text when there is nothing to draw, into `area`; only the part inside
    // `reach` (the host's visible rect) is built.
    void paint(QPainter& painter, const QRectF& area, std::optional<QRectF> reach = std::nullopt) const;

    // How far right of the area's left edge the status text and the channel labels may reach.
    static double statusReach(const QFont& font);

    const AssetWaveformViewKey& key() const;
    const std::optional<Loaded>& loaded() const;
    const std::optional<std::string>& failure() const;
    // Points from the clip's start where the last result drew what the waveform shown before it drew;
    // none: it may change the whole card.
    const std::optional<std::pair<double, double>>& unchangedByLastResult() const;
    // The waveform drawn now: the loaded one of the same source, else a recent hit, else none.
    const WaveformSupport::DetailedWaveform* shown() const;
    QString accessibilityValue() const;

    static const WaveformLoading& loading();
    // Returns the previous one.
    static WaveformLoading setLoading(WaveformLoading loading);

    // The recent cache, stored under placement 0, evicted by the time of storing.
    static void remember(const AssetWaveformViewKey& key, WaveformSupport::DetailedWaveform waveform);
    static const WaveformSupport::DetailedWaveform* recent(const AssetWaveformViewKey& key);
    static std::vector<AssetWaveformViewKey> recentOrder();
    static void clearRecent();
    // Blocks until the background reads started so far have ended; their results are then queued.
    static void waitForReads();
    // At quit: drops queued reads, cancels the shared cache's index builds and waits for running reads.
    static void endReads();

  private:
    friend struct WaveformReadBatch;
    struct State;
    void start();
    std::shared_ptr<State> state_;
};

class LaneWaveforms;

// The card's waveform, from the lane's painting: the view of the card's clip, kept by the lane. Its inputs
// are given on the main thread, in one pass over the lane's cards that finds the lane's views once and
// checks each asset against the session once (`width` and `localOrigin` of the card's visible slice, in
// points)...
class ClipWaveformPass {
  public:
    // The sources a pass found, by asset (serial 0: not in the session), and the lane's views.
    struct Found {
        const LaneWaveforms* views = nullptr;
        std::vector<std::pair<Base::UUID, std::uint64_t>> serials;
    };

    // `session` and `workRoot` are read through the pass; `zoom` is in points per second.
    ClipWaveformPass(AudioLane& lane, const PodcastCore::Session& session, const std::string& workRoot,
                     double zoom, double deviceRatio);
    ~ClipWaveformPass();
    ClipWaveformPass(const ClipWaveformPass&) = delete;
    ClipWaveformPass& operator=(const ClipWaveformPass&) = delete;

    // `index`: the card's place in the lane's snapshot, where its view is found without a look-up.
    void update(std::size_t index, const ClipCardItem& item, const PodcastCore::Clip& shown, double width,
                double localOrigin);

    Found found() const;
    // Whether a new pass would find the same sources: then a pass over the same cards with the same widths
    // and ratio gives every view the inputs it has.
    static bool unchanged(AudioLane& lane, const PodcastCore::Session& session, const std::string& workRoot,
                          double zoom, const Found& found);

  private:
    const AssetWaveformSource* source(const Base::UUID& assetID);
    const QColor& ink(std::int64_t colorID);

    AudioLane& lane_;
    const PodcastCore::Session& session_;
    const std::string& workRoot_;
    double deviceRatio_;
    double scale_;
    LaneWaveforms* views_ = nullptr; // made with the first card whose asset is there
    // The assets checked in this pass; none: the session has no such asset.
    std::unordered_map<Base::UUID, const AssetWaveformSource*> checked_;
    std::optional<Base::UUID> lastID_;
    const AssetWaveformSource* last_ = nullptr;
    std::unordered_map<const AssetWaveformSource*, AssetWaveformIdentity> identities_;
    std::vector<std::optional<QColor>> inks_; // by palette number
};
// ... and it is drawn from any thread, reading only.
void drawClipWaveform(QPainter& painter, const AudioLane& lane, const PodcastCore::Session& session,
                      const ClipCardItem& item, const PodcastCore::Clip& shown, const QRectF& area,
                      const QRectF& reach);
// The view a lane keeps for a clip, for tests.
AssetWaveformView* clipWaveformView(AudioLane& lane, const Base::UUID& clip);

} // namespace KorvelPodcast

/*
 * Keeps the waveform of each clip card loaded while its lane scrolls, zooms and edits, and paints
 * it. A ClipWaveformPass finds the source of each card and updates the card's view, which turns
 * slice and zoom into a key and starts a read only when that key changes. Due reads wait for a
 * short debounce, are grouped by source, run on two reader threads and come back as one queued
 * event a task. Views, the recent cache and the loading settings are touched on the main thread
 * only; a run number and a stop token keep outdated results out. Painting only looks up what
 * earlier updates made.
 */
#include "KorvelPodcast/Timeline/AssetWaveformView.hpp"

#include "Base/SystemErrorText.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/WaveformPlots.hpp"
#include "PodcastCore/Editing/ClipColors.hpp"
#include "PodcastCore/Editing/TimelineZoom.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <list>
#include <stop_token>
#include <unordered_map>

namespace KorvelPodcast {

using WaveformSupport::DetailedWaveform;

namespace {

// What `operator==` compares, in two parts: the numbers of one card...
bool sameCard(const AssetWaveformInput& input, const AssetWaveformCard& card) {
    return input.offset == card.offset && input.length == card.length &&
           input.localOffset == card.localOffset && input.placement == card.placement &&
           input.ink == card.ink && input.gainDB == card.gainDB;
}

// ... and what the cards of one asset share, the strings last.
bool sameSource(const AssetWaveformInput& a, const AssetWaveformInput& b) {
    // The asset's name is left out although LaneWaveforms::source compares it: a renamed asset
    // gets a new serial, but its cards still compare equal here and read nothing.
    return a.scale == b.scale && a.compact == b.compact && a.asset.frames == b.asset.frames &&
           a.asset.channels == b.asset.channels && a.asset.id == b.asset.id &&
           a.asset.filename == b.asset.filename && a.root == b.root;
}

AssetWaveformCard cardOf(const AssetWaveformInput& input) {
    return {input.offset, input.length, input.localOffset, input.placement, input.ink, input.gainDB};
}

} // namespace

bool AssetWaveformInput::operator==(const AssetWaveformInput& other) const {
    return sameCard(*this, cardOf(other)) && sameSource(*this, other);
}

// Size and modification time stand for the file's content, so a rewritten file gets another key.
// The time is one number: 5 s and 250 ns give 5,000,000,250. A file that cannot be examined gets
// the default stamp.
MediaStamp MediaStamp::of(const PodcastCore::AudioAsset& asset, const std::string& root) {
    const std::string path = root + "/Media/" + asset.filename;
    struct ::stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<std::int64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

namespace {

// Multiplication binds tighter than ^, so each step scales the hash so far and then mixes in the
// next part. Placement is hashed too, but the keys of the recent cache all hold 0 there.
struct KeyHash {
    std::size_t operator()(const AssetWaveformViewKey& k) const noexcept {
        std::size_t h = std::hash<WaveformSupport::AssetWaveformKey>{}(k.asset);
        h = h * 1000003u ^ std::hash<WaveformSupport::WaveformReadRequest>{}(k.request);
        h = h * 1000003u ^ std::hash<std::int64_t>{}(k.stamp.bytes);
        h = h * 1000003u ^ std::hash<std::int64_t>{}(k.stamp.modifiedNanoseconds);
        return h * 1000003u ^ std::hash<std::int64_t>{}(k.placement);
    }
};

// Waveforms shared by the views of all lanes. `order` holds each key of `entries` exactly once,
// oldest first, and `bytes` is the sum of peakBytes over the entries; whoever changes one has to
// change the others.
struct Recent {
    std::unordered_map<AssetWaveformViewKey, DetailedWaveform, KeyHash> entries;
    std::list<AssetWaveformViewKey> order;
    std::int64_t bytes = 0;
};

Recent& recentCache() {
    static Recent cache;
    return cache;
}

// The peaks do not depend on where the clip lies on the timeline, so a moved clip finds its
// waveform under the same key.
AssetWaveformViewKey unplaced(AssetWaveformViewKey key) {
    key.placement = 0;
    return key;
}

// Counts 16 bytes a peak and nothing else: 1,000 peaks weigh 16,000 against recentByteLimit.
std::int64_t peakBytes(const DetailedWaveform& w) {
    return static_cast<std::int64_t>(w.peaks.size()) * 16;
}

WaveformLoading& currentLoading() {
    static WaveformLoading loading;
    return loading;
}

// The pool is allocated and never deleted, so no static destructor waits for its threads when the
// process ends. Two threads bound how many files are read at once.
QThreadPool& readers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// paint and statusReach both take the font from here, so the measured width fits the painted text.
QFont statusFont(QFont font) {
    font.setPixelSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

QString statusText(bool failed) {
    return failed ? QStringLiteral("Wellenform nicht verfügbar")
                  : QStringLiteral("Wellenform wird geladen …");
}

} // namespace

// Shared ownership lets reads hold the state weakly: a result that arrives after its view is gone
// finds nothing to lock and is dropped.
struct AssetWaveformView::State {
    std::function<void()> changed;
    AssetWaveformInput input;
    std::uint64_t source = 0; // the serial of the source `input` was last found equal to; 0: none
    bool hasInput = false;
    double width = 0;
    double displayScale = 0;
    AssetWaveformViewKey key;
    std::optional<Loaded> loaded;
    std::optional<std::string> failure;
    // The stretch, in points from the clip's offset, whose bars the last result left as they were;
    // empty when nothing can be kept.
    std::optional<std::pair<double, double>> unchanged;
    // Raised by each start(); a result is taken only while it carries the current number.
    std::uint64_t run = 0;
    std::stop_source stop;
};

AssetWaveformView::AssetWaveformView(std::function<void()> changed) : state_(std::make_shared<State>()) {
    state_->changed = std::move(changed);
}

// Stops the read that may be running; requests still waiting fail to lock the state.
AssetWaveformView::~AssetWaveformView() {
    state_->stop.request_stop();
}

const AssetWaveformViewKey& AssetWaveformView::key() const {
    return state_->key;
}
const std::optional<AssetWaveformView::Loaded>& AssetWaveformView::loaded() const {
    return state_->loaded;
}
const std::optional<std::string>& AssetWaveformView::failure() const {
    return state_->failure;
}
const std::optional<std::pair<double, double>>& AssetWaveformView::unchangedByLastResult() const {
    return state_->unchanged;
}

const WaveformLoading& AssetWaveformView::loading() {
    return currentLoading();
}

// Returns the previous settings, so a caller can put them back afterwards.
WaveformLoading AssetWaveformView::setLoading(WaveformLoading loading) {
    std::swap(loading, currentLoading());
    return loading;
}

// Works in stages, cheapest first: equal input returns at once, an equal key stores the input but
// reads nothing, and only a changed key reaches start().
void AssetWaveformView::update(const AssetWaveformInput& input, double width, double displayScale,
                               AssetWaveformIdentity* shared) {
    // Unchanged inputs keep their key: no request arithmetic, no look at the media file.
    if (state_->hasInput && input == state_->input && width == state_->width &&
        displayScale == state_->displayScale)
        return;
    state_->width = width;
    state_->displayScale = displayScale;
    // The slice widened to the clip's grid: a scroll inside a long card keeps its request, and its bars
    // are drawn from the same peaks whatever the draw window.
    const double from = std::isfinite(input.localOffset) ? std::max(input.localOffset, 0.0) : 0;
    const double to = from + (std::isfinite(width) ? std::max(width, 0.0) : 0);
    // With a grid of 512, a slice from 700 to 900 asks for 512 to 1024. The maximum below keeps at
    // least one grid step, so a slice of no width at 512 also asks for 512 to 1024.
    const double anchored = std::floor(from / requestGrid) * requestGrid;
    const double reach = std::max(std::ceil(to / requestGrid) * requestGrid, anchored + requestGrid);
    const PodcastCore::WaveformReadRequest r(input.offset, input.length, anchored, reach - anchored,
                                             input.scale, displayScale);
    // The first card of a source fills the shared identity; the others of the pass reuse its key
    // and stamp without looking at the file again.
    if (shared && !shared->found)
        shared->found.emplace(WaveformSupport::AssetWaveformKey(input.asset, input.root),
                              MediaStamp::of(input.asset, input.root));
    std::optional<WaveformSupport::AssetWaveformKey> own;
    if (!shared)
        own.emplace(input.asset, input.root);
    const WaveformSupport::AssetWaveformKey& asset = shared ? shared->found->first : *own;
    // The key's asset part (a path and strings) is only copied when it changes: a zoom step changes
    // every card's request, not its source.
    AssetWaveformViewKey key;
    key.stamp = shared ? shared->found->second : MediaStamp::of(input.asset, input.root);
    key.request = {r.start, r.end, r.framesPerPeak};
    key.placement = input.placement;
    // Compared before `input` and the key are overwritten, and false for a view without input, so
    // a first update cannot return early with an empty key.
    const bool sameSource = state_->hasInput && state_->key.asset == asset && state_->key.stamp == key.stamp;
    state_->input = input;
    // The serial is unknown for an input given directly. The overload that takes a source sets it
    // once this call is back.
    state_->source = 0;
    if (sameSource && key.placement == state_->key.placement && !(key.request == state_->key.request)) {
        // A request that still covers the slice at the same resolution stays, so scrolling back and
        // forth over a grid line reads nothing; it grows no wider than two grid steps beyond a new one.
        const auto& kept = state_->key.request;
        // The slice without the widening: the kept request only has to cover what is shown, not
        // the whole grid steps around it.
        const PodcastCore::WaveformReadRequest needed(input.offset, input.length, from, to - from,
                                                      input.scale, displayScale);
        // The scale is points a second at 48,000 frames a second: at a scale of 100, one point of
        // grid is 480 frames.
        const double gridFrames = requestGrid * 48'000 / PodcastCore::TimelineZoom::clamped(input.scale);
        if (kept.framesPerPeak == key.request.framesPerPeak && kept.start <= needed.start &&
            kept.end >= needed.end &&
            static_cast<double>(kept.end - kept.start) <=
                static_cast<double>(key.request.end - key.request.start) + 2 * gridFrames)
            key.request = kept;
    }
    // Ink, gain or position inside the card may have changed; paint takes them from the stored
    // input, so no read is needed.
    if (sameSource && key.request == state_->key.request && key.placement == state_->key.placement)
        return;
    state_->hasInput = true;
    // `asset` refers to `own` when nothing is shared, so it must not be used after this move.
    if (!sameSource)
        state_->key.asset = own ? std::move(*own) : asset;
    state_->key.stamp = key.stamp;
    state_->key.request = key.request;
    state_->key.placement = key.placement;
    start();
}

// Avoids copying the source's strings for a card that stayed the same: the serial is compared
// first, then the source's content, and only then is a whole input built.
void AssetWaveformView::update(const AssetWaveformSource& source, const AssetWaveformCard& card, double width,
                               double displayScale, AssetWaveformIdentity* shared) {
    auto& s = *state_;
    if (s.hasInput && width == s.width && displayScale == s.displayScale && sameCard(s.input, card)) {
        if (s.source != 0 && s.source == source.serial)
            return;
        // Another serial with equal content, as after a rename, is adopted so that the next pass
        // is done at the serial check.
        if (sameSource(s.input, source.input)) {
            s.source = source.serial;
            return;
        }
    }
    AssetWaveformInput input = source.input;
    input.offset = card.offset;
    input.length = card.length;
    input.localOffset = card.localOffset;
    input.placement = card.placement;
    input.ink = card.ink;
    input.gainDB = card.gainDB;
    update(input, width, displayScale, shared);
    // Set last, because the update above clears it when it stores a new input.
    s.source = source.serial;
}

// The views' reads: due requests are grouped by source, so a zoom step over two thousand cards makes a few
// dozen background tasks and result events, one timer, and one copy of each asset, not one of each a card.
struct WaveformReadBatch {
    // Long enough to gather the requests of one pass over the cards into a single launch.
    static constexpr auto debounce = std::chrono::milliseconds(8);
    // Reads one task makes in a row before it hands their results back: the two readers share a source's
    // cards, and the first cards show before the last are read.
    static constexpr std::size_t taskReads = 32;

    struct Pending {
        std::weak_ptr<AssetWaveformView::State> state;
        std::uint64_t run = 0;
    };
    // One card's read; the source's key and stamp are the task's.
    struct Job {
        std::weak_ptr<AssetWaveformView::State> state;
        std::uint64_t run = 0;
        std::stop_token token;
        WaveformSupport::WaveformReadRequest request;
        std::int64_t placement = 0;
        std::optional<DetailedWaveform> result;
        std::optional<std::string> failure;
    };
    // Owned jointly by the reader's closure and the result event, and used by one thread at a
    // time: the reader fills the jobs, then the main thread takes them. `cache` is borrowed and
    // must outlive the read.
    struct Task {
        PodcastCore::AudioAsset asset;
        std::string root;
        WaveformSupport::AssetWaveformKey key;
        MediaStamp stamp;
        WaveformSupport::DetailedWaveformCache* cache = nullptr;
        std::vector<Job> jobs;
    };

    static std::vector<Pending>& pending() {
        static std::vector<Pending> queue;
        return queue;
    }

    // The first request starts the debounce; what is asked for until it ends is read with it.
    static void enqueue(std::weak_ptr<AssetWaveformView::State> state, std::uint64_t run) {
        auto& queue = pending();
        queue.push_back({std::move(state), run});
        // Only the request that finds the queue empty starts a timer. The exchange empties the
        // queue before launch, so a later request starts the next one.
        if (queue.size() == 1)
            QTimer::singleShot(debounce, QCoreApplication::instance(),
                               [] { launch(std::exchange(pending(), {})); });
    }

    // A timer already started still fires; it launches what it finds, which may be nothing.
    static void drop() { pending().clear(); }

    // The requests still current, in tasks of one source each.
    static void launch(const std::vector<Pending>& requests) {
        auto* cache = currentLoading().cache;
        if (!cache)
            cache = &WaveformSupport::DetailedWaveformCache::shared();
        std::vector<std::shared_ptr<Task>> tasks;
        // Holds an index, not a pointer, because `tasks` may move its elements when it grows.
        // Seventy cards of one source make tasks of 32, 32 and 6 jobs.
        std::unordered_map<Base::UUID, std::size_t> open; // asset → its task being filled
        for (const Pending& request : requests) {
            auto state = request.state.lock();
            // A view that changed its key twice within the debounce is queued twice; only the
            // entry with its latest run passes.
            if (!state || state->run != request.run)
                continue;
            const AssetWaveformViewKey& key = state->key;
            std::shared_ptr<Task>* task = nullptr;
            if (auto it = open.find(key.asset.id); it != open.end()) {
                auto& candidate = tasks[it->second];
                // The asset's id alone is not enough: the key and the stamp must match too, since
                // the task's jobs are all read and keyed with its single copy of them.
                if (candidate->jobs.size() < taskReads && candidate->key == key.asset &&
                    candidate->stamp == key.stamp)
                    task = &candidate;
            }
            if (!task) {
                auto made = std::make_shared<Task>();
                made->asset = state->input.asset;
                made->root = state->input.root;
                made->key = key.asset;
                made->stamp = key.stamp;
                made->cache = cache;
                open[key.asset.id] = tasks.size();
                tasks.push_back(std::move(made));
                task = &tasks.back();
            }
            (*task)->jobs.push_back(
                {request.state, request.run, state->stop.get_token(), key.request, key.placement, {}, {}});
        }
        for (auto& task : tasks)
            readers().start([task = std::move(task)] { read(task); });
    }

    // On a reader thread.
    static void read(const std::shared_ptr<Task>& task) {
        // Errors are caught for each job, so one unreadable card does not cost the others of the
        // task their results.
        bool any = false;
        for (Job& job : task->jobs) {
            if (job.token.stop_requested())
                continue;
            try {
                Base::TaskScope scope(job.token);
                job.result = task->cache->read(task->asset, task->root, job.request);
            } catch (const Base::CancellationError&) {
                // A cancelled job keeps neither result nor failure, which is how the result event
                // knows to skip it.
                continue;
            } catch (const PodcastCore::PodcastError& e) {
                job.failure = e.message();
            } catch (const std::exception& e) {
                job.failure = Base::FileIO::failureText(e);
            }
            any = true;
        }
        // When every job was cancelled, no event is posted.
        if (!any)
            return;
        // Queued to the application object's thread, so apply touches the view states and the
        // recent cache without locks. Capturing the task keeps its jobs alive until then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [task] {
                for (Job& job : task->jobs) {
                    if (!job.result && !job.failure)
                        continue;
                    // Rebuilt from what was read, not taken from the view, so the result is
                    // remembered under the key it belongs to.
                    AssetWaveformViewKey key;
                    key.asset = task->key;
                    key.stamp = task->stamp;
                    key.request = job.request;
                    key.placement = job.placement;
                    apply(job.state, job.run, job.token, key, std::move(job.result), std::move(job.failure));
                }
            },
            Qt::QueuedConnection);
    }

    static void apply(const std::weak_ptr<AssetWaveformView::State>& weak, std::uint64_t run,
                      const std::stop_token& token, const AssetWaveformViewKey& key,
                      std::optional<DetailedWaveform> result, std::optional<std::string> failure) {
        auto state = weak.lock();
        // A late result of an outdated key is neither shown nor remembered.
        if (!state || state->run != run || token.stop_requested())
            return;
        // Describes the last result only, so it is cleared for a failure as well.
        state->unchanged.reset();
        if (result) {
            // Peaks at the same resolution are the same away from the old read's edges (its partial edge
            // peaks and the bar groups beside them).
            const auto& in = state->input;
            // Points into `loaded`, so the comparison has to be finished before `loaded` is
            // replaced below.
            const auto* before =
                state->loaded && state->loaded->key.sameSource(key) ? &state->loaded->waveform : nullptr;
            const double perFrame = PodcastCore::TimelineZoom::clamped(in.scale) / 48'000;
            if (before && before->framesPerPeak == result->framesPerPeak) {
                // At a scale of 100 and 480 frames a peak the margin is 4 + 2 × 480 × 100 / 48,000
                // = 6 points. An old read of the clip's first 480,000 frames spans 0 to 1,000
                // points and leaves 6 to 994 unchanged.
                const double margin = 4 + 2 * static_cast<double>(before->framesPerPeak) * perFrame;
                const double from =
                    static_cast<double>(before->requestedStart - in.offset) * perFrame + margin;
                const double to = static_cast<double>(before->requestedEnd - in.offset) * perFrame - margin;
                if (to > from)
                    state->unchanged = std::pair{from, to};
            }
            // Remembered as a copy before the move: the cache may evict it at any time, while the
            // view keeps its own.
            AssetWaveformView::remember(key, *result);
            state->loaded = AssetWaveformView::Loaded{key, std::move(*result)};
        } else {
            state->failure = std::move(failure);
        }
        // Called last, when the state is complete. The local `state` keeps the callback alive even
        // if it destroys the view.
        if (state->changed)
            state->changed();
    }
};

void AssetWaveformView::start() {
    auto& s = *state_;
    // A new key cancels the run of the old one, wherever it is.
    s.stop.request_stop();
    // A stop source cannot be reset once it was asked to stop, so each run gets a new one.
    s.stop = std::stop_source();
    const std::uint64_t run = ++s.run;
    // An empty request has nothing to read; the raised run still turns away results of the earlier
    // key.
    if (s.key.request.start >= s.key.request.end)
        return;
    s.failure.reset();
    // A hit is in place before update returns, so `changed` is not called for it.
    if (const auto* hit = recent(s.key)) {
        s.loaded = Loaded{s.key, *hit};
        return;
    }
    // A debounce set through setLoading replaces the timer and the queue: each request is then
    // launched alone, when that function runs the closure.
    if (currentLoading().debounce) {
        currentLoading().debounce([weak = std::weak_ptr<State>(state_), run] {
            WaveformReadBatch::launch({{weak, run}});
        });
        return;
    }
    WaveformReadBatch::enqueue(state_, run);
}

// Peaks loaded for an earlier request of the same source stand in until the new ones arrive, so a
// zoom step does not blank the card. The pointer leads into the view or the shared cache; use it
// before either changes.
const DetailedWaveform* AssetWaveformView::shown() const {
    const auto& s = *state_;
    if (s.loaded && s.loaded->key.sameSource(s.key))
        return &s.loaded->waveform;
    return recent(s.key);
}

QString AssetWaveformView::accessibilityValue() const {
    // A failure comes before a waveform still on show from an earlier request.
    if (state_->failure)
        return QString::fromStdString(*state_->failure);
    if (const auto* w = shown())
        return w->framesPerPeak == 1 ? QStringLiteral("Einzelne Quellsamples")
                                     : QStringLiteral("Zoomabhängige Min/Max-Pegel");
    return QStringLiteral("Wird geladen");
}

void AssetWaveformView::paint(QPainter& p, const QRectF& area, std::optional<QRectF> reach) const {
    const auto& in = state_->input;
    DetailedWaveformPlot plot;
    plot.channels = in.asset.channels;
    plot.waveform = shown();
    // The frame at the left edge of the painted part: offset 48,000 with a local offset of 50
    // points at a scale of 100 gives 48,000 + 24,000 = 72,000.
    plot.displayStart = static_cast<double>(in.offset) + in.localOffset / in.scale * 48'000;
    plot.scale = in.scale;
    plot.compact = in.compact;
    plot.ink = in.ink;
    plot.gainDB = in.gainDB;
    plot.displayScale = p.device() ? p.device()->devicePixelRatioF() : 1;
    plot.reach = reach;
    plot.draw(p, area);
    // The text starts 8 points in and the card clips 1 point beyond its edge: on narrower cards it would be
    // laid out (the costliest part of a card) without a visible pixel.
    if (plot.waveform || area.width() <= 7)
        return;
    // The box clips the text: one away from the painted part shows nothing.
    const QRectF box(area.x() + 8, area.y() + 22, std::max(0.0, area.width() - 8), 12);
    if (reach && (box.left() - 4 > reach->right() || box.right() + 4 < reach->left()))
        return;
    // The font and the pen set here must not leak into what the caller paints next.
    p.save();
    p.setFont(statusFont(p.font()));
    p.setPen(QColor(255, 255, 255, 115));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
               statusText(state_->failure.has_value()));
    p.restore();
}

// How far in from a card's left edge status text or channel labels can reach. Both texts are
// measured, since either may be replaced by the other; the 4 points are the slack paint also
// allows around its box.
double AssetWaveformView::statusReach(const QFont& font) {
    const QFontMetricsF metrics(statusFont(font));
    // The channel labels end 18 points in.
    return std::max({8 + metrics.horizontalAdvance(statusText(true)) + 4,
                     8 + metrics.horizontalAdvance(statusText(false)) + 4, 20.0});
}

void AssetWaveformView::remember(const AssetWaveformViewKey& key, DetailedWaveform waveform) {
    auto& cache = recentCache();
    const AssetWaveformViewKey k = unplaced(key);
    // Replacing an entry takes its old weight out before adding the new one and drops its old
    // place in the order, so the key is not listed twice.
    if (auto it = cache.entries.find(k); it != cache.entries.end()) {
        cache.bytes -= peakBytes(it->second);
        it->second = std::move(waveform);
        cache.bytes += peakBytes(it->second);
        cache.order.remove(k);
    } else {
        cache.bytes += peakBytes(waveform);
        cache.entries.emplace(k, std::move(waveform));
    }
    cache.order.push_back(k);
    // Evicts from the oldest end until both limits hold. A waveform heavier than recentByteLimit
    // evicts even itself, so recent() may find nothing right after this call.
    while (cache.order.size() > recentLimit || cache.bytes > recentByteLimit) {
        auto it = cache.entries.find(cache.order.front());
        cache.bytes -= peakBytes(it->second);
        cache.entries.erase(it);
        cache.order.pop_front();
    }
}

// A hit does not renew the entry's place: the order follows remember() alone. The pointer is good
// until the entry is evicted or the cache cleared.
const DetailedWaveform* AssetWaveformView::recent(const AssetWaveformViewKey& key) {
    auto& cache = recentCache();
    // Spares copying and hashing the key with its strings while nothing is remembered.
    if (cache.entries.empty())
        return nullptr;
    auto it = cache.entries.find(unplaced(key));
    return it == cache.entries.end() ? nullptr : &it->second;
}

// Oldest first, the next to be evicted in front; the keys have placement 0.
std::vector<AssetWaveformViewKey> AssetWaveformView::recentOrder() {
    return {recentCache().order.begin(), recentCache().order.end()};
}

void AssetWaveformView::clearRecent() {
    recentCache() = Recent{};
}

// Waits for the reader threads only. Their results are queued events and are applied once the
// event loop runs.
void AssetWaveformView::waitForReads() {
    readers().waitForDone();
}

// The order matters: requests not yet launched go first, then tasks not yet started, then builds
// are cancelled, so the wait at the end is only for tasks already running.
void AssetWaveformView::endReads() {
    WaveformReadBatch::drop();
    readers().clear();
    WaveformSupport::DetailedWaveformCache::shared().cancelBuilds({});
    readers().waitForDone();
}

// ---- the lane's views ----

// The views of one lane's cards, by clip; a child of the lane, so it goes with it.
class LaneWaveforms final : public QObject {
  public:
    explicit LaneWaveforms(AudioLane& lane) : QObject(&lane), lane_(&lane) {
        // The class has no Q_OBJECT, so findChild cannot tell it from another QObject: the name
        // alone identifies it, and no other direct child of a lane may carry it.
        setObjectName(QStringLiteral("laneWaveforms"));
    }

    static LaneWaveforms& of(AudioLane& lane) {
        if (auto* found =
                lane.findChild<LaneWaveforms*>(QStringLiteral("laneWaveforms"), Qt::FindDirectChildrenOnly))
            return *found;
        return *new LaneWaveforms(lane);
    }

    // The view of the lane's card at `index`, remembered by place while the lane keeps its cards.
    AssetWaveformView& view(std::size_t index, const Base::UUID& clip) {
        // More views than cards means some clip is gone. When cards A, B, C become A, B, D, the
        // view made for D is the fourth, and the next call sweeps C's.
        if (views_.size() > lane_->snapshot().cards.size())
            sweep();
        // The clip is checked as well, because after an insertion or a removal the place may
        // belong to another card.
        if (index < byCard_.size() && byCard_[index].view && byCard_[index].clip == clip)
            return *byCard_[index].view;
        AssetWaveformView& found = view(clip);
        const std::size_t cards = lane_->snapshot().cards.size();
        if (index < cards) {
            byCard_.resize(cards);
            byCard_[index] = {clip, &found};
        }
        return found;
    }

    // The lane's source of the asset's cards, new when the asset, the root or the zoom changed.
    const AssetWaveformSource& source(const PodcastCore::AudioAsset& asset, const std::string& root,
                                      double scale) {
        // References to the map's values survive its growth, so a pass can keep the returned
        // address while it adds sources.
        auto& source = sources_[asset.id];
        auto& in = source.input;
        // Serial 0 marks an entry just made by the lookup above.
        if (source.serial == 0 || in.asset.filename != asset.filename || in.asset.name != asset.name ||
            in.asset.frames != asset.frames || in.asset.channels != asset.channels || in.root != root ||
            in.scale != scale) {
            // Only what the view uses: the asset's overview samples are not copied.
            in.asset.id = asset.id;
            in.asset.filename = asset.filename;
            in.asset.name = asset.name;
            in.asset.frames = asset.frames;
            in.asset.channels = asset.channels;
            in.root = root;
            in.scale = scale;
            // Counted across all lanes and raised before use, so no source gets 0 and no two
            // states of a source share a number.
            source.serial = ++serials_;
        }
        return source;
    }

    AssetWaveformView& view(const Base::UUID& clip) {
        if (views_.size() > lane_->snapshot().cards.size())
            sweep();
        auto& slot = views_[clip];
        if (!slot) {
            // The callback may outlive the lane's usable life, so it checks a guarded pointer
            // instead of holding the lane itself.
            QPointer<AudioLane> lane = lane_;
            slot = std::make_unique<AssetWaveformView>([lane, clip] {
                if (lane)
                    lane->waveformChanged(clip);
            });
        }
        return *slot;
    }
    // None before the lane made one: looks only.
    static const LaneWaveforms* existing(const AudioLane& lane) {
        return lane.findChild<LaneWaveforms*>(QStringLiteral("laneWaveforms"), Qt::FindDirectChildrenOnly);
    }
    AssetWaveformView* find(const Base::UUID& clip) const {
        auto it = views_.find(clip);
        return it == views_.end() ? nullptr : it->second.get();
    }

  private:
    // Views of clips the lane no longer shows go away, cancelling their loads.
    void sweep() {
        // Cleared first, because its raw pointers would otherwise lead to views erased below.
        byCard_.clear();
        for (auto it = views_.begin(); it != views_.end();) {
            const auto& cards = lane_->snapshot().cards;
            const bool kept = std::any_of(cards.begin(), cards.end(),
                                          [&](const ClipCardItem& c) { return c.clip.id == it->first; });
            it = kept ? std::next(it) : views_.erase(it);
        }
    }

    // A shortcut from a card's place to its view; `views_` owns the view, and its address stays
    // the same when the map grows.
    struct Placed {
        Base::UUID clip;
        AssetWaveformView* view = nullptr;
    };

    inline static std::uint64_t serials_ = 0; // main thread only

    AudioLane* lane_;
    std::unordered_map<Base::UUID, std::unique_ptr<AssetWaveformView>> views_;
    std::vector<Placed> byCard_;
    // Never dropped while the lane lives: a pass holds them, and there is one for each asset it showed.
    std::unordered_map<Base::UUID, AssetWaveformSource> sources_;
};

namespace {

// Colour 0 and numbers outside the palette ink white. Others are lightened by 0.48 a channel and
// capped at 1: 0.2 becomes 0.68, 0.7 becomes 1.
QColor waveformInk(std::int64_t colorID) {
    if (colorID == 0 || !PodcastCore::AudioClipColor::isPaletteID(colorID))
        return Qt::white;
    const auto c = PodcastCore::AudioClipColor::value(colorID);
    return QColor::fromRgbF(static_cast<float>(std::min(c.red + 0.48, 1.0)),
                            static_cast<float>(std::min(c.green + 0.48, 1.0)),
                            static_cast<float>(std::min(c.blue + 0.48, 1.0)));
}

} // namespace

ClipWaveformPass::ClipWaveformPass(AudioLane& lane, const PodcastCore::Session& session,
                                   const std::string& workRoot, double zoom, double deviceRatio)
    : lane_(lane), session_(session), workRoot_(workRoot), deviceRatio_(deviceRatio),
      scale_(PodcastCore::TimelineZoom::clamped(zoom)),
      inks_(PodcastCore::AudioClipColor::palette().size()) {}

ClipWaveformPass::~ClipWaveformPass() = default;

const AssetWaveformSource* ClipWaveformPass::source(const Base::UUID& assetID) {
    // Neighbouring cards often share an asset, so the last answer is tried before the map; a null
    // answer counts as well.
    if (lastID_ && *lastID_ == assetID)
        return last_;
    // An asset the session lacks is remembered as null and looked up once a pass.
    auto [it, fresh] = checked_.try_emplace(assetID, nullptr);
    if (fresh)
        if (const auto* asset = session_.findAsset(assetID)) {
            // The lane gets its views object only when a card has an asset to show.
            if (!views_)
                views_ = &LaneWaveforms::of(lane_);
            it->second = &views_->source(*asset, workRoot_, scale_);
        }
    lastID_ = assetID;
    last_ = it->second;
    return last_;
}

const QColor& ClipWaveformPass::ink(std::int64_t colorID) {
    // Any number outside the palette inks as 0 does.
    auto& slot =
        inks_[PodcastCore::AudioClipColor::isPaletteID(colorID) ? static_cast<std::size_t>(colorID) : 0];
    if (!slot)
        slot = waveformInk(colorID);
    return *slot;
}

void ClipWaveformPass::update(std::size_t index, const ClipCardItem& item, const PodcastCore::Clip& shown,
                              double width, double localOrigin) {
    // A source also guarantees that `views_` is set, which the last line relies on.
    const AssetWaveformSource* from = source(shown.assetID);
    if (!from)
        return;
    // The clip's own colour, or the track's when it has none.
    const QColor& cardInk = ink(item.clip.color.value_or(lane_.snapshot().track.color));
    const AssetWaveformCard card{shown.offset, shown.length, localOrigin, shown.start, cardInk, shown.gainDB};
    // Identities are kept by source address, so all cards of one source in this pass share one key
    // and one look at its file.
    views_->view(index, item.clip.id).update(*from, card, width, deviceRatio_, &identities_[from]);
}

// Records what the pass relied on, for unchanged() to test later; serial 0 stands for an asset
// that was missing.
ClipWaveformPass::Found ClipWaveformPass::found() const {
    Found out;
    out.views = views_;
    for (const auto& [id, source] : checked_)
        out.serials.emplace_back(id, source ? source->serial : 0);
    return out;
}

bool ClipWaveformPass::unchanged(AudioLane& lane, const PodcastCore::Session& session,
                                 const std::string& workRoot, double zoom, const Found& found) {
    const double scale = PodcastCore::TimelineZoom::clamped(zoom);
    for (const auto& [id, serial] : found.serials) {
        const auto* asset = session.findAsset(id);
        // An asset missing then and now is no change; one that appeared or vanished is.
        if (!asset || serial == 0) {
            if (asset || serial != 0)
                return false;
            continue;
        }
        // The views object is compared first: an equal one exists, so of() creates nothing. Asking
        // for the source gives it a new serial when asset, root or zoom differ, which is what the
        // comparison detects.
        if (LaneWaveforms::existing(lane) != found.views ||
            LaneWaveforms::of(lane).source(*asset, workRoot, scale).serial != serial)
            return false;
    }
    return true;
}

// Creates no view and starts no read: a card that no ClipWaveformPass has updated paints nothing
// here.
void drawClipWaveform(QPainter& p, const AudioLane& lane, const PodcastCore::Session& session,
                      const ClipCardItem& item, const PodcastCore::Clip& shown, const QRectF& area,
                      const QRectF& reach) {
    if (!session.findAsset(shown.assetID))
        return;
    const LaneWaveforms* views = LaneWaveforms::existing(lane);
    const AssetWaveformView* view = views ? views->find(item.clip.id) : nullptr;
    // Bars beyond the painted part (the lane, or one of its tiles) are not drawn.
    if (view)
        view->paint(p, area, reach);
}

// Null until a pass has made the clip's view, though the lane's views object is created if it was
// not there.
AssetWaveformView* clipWaveformView(AudioLane& lane, const Base::UUID& clip) {
    return LaneWaveforms::of(lane).find(clip);
}

} // namespace KorvelPodcast

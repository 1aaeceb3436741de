/*
 * Keeps a video preview in step with the transport clock: refresh schedules a build, startBuild
 * makes the plan on a pool thread, apply hands it to the player, and sync then steers the item by
 * seeking, starting and pausing. Results from other threads come back through post as queued
 * calls, so they meet the display's members on the main thread. Each kind of late result has its
 * own check: generation_ for loads, seekGeneration_ for seeks, the stop token with the asset set
 * and root for posters. A new path that replaces or drops such work has to advance the matching
 * one, or the old result is applied to the new state.
 */
#include "KorvelPodcast/Video/NativeVideoDisplay.hpp"

#include "Base/Tasks.hpp"
#include "KorvelPodcast/Video/VideoEditorViews.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace KorvelPodcast {

namespace {

using Platform::Media::MediaTime;
using Platform::Media::MoviePlayer;

// Transport positions are counted in 1/48000 s, the timescale also given to MediaTime here: 24000
// is 0.5 s.
constexpr double second = 48000;

// Runs `work` on the main thread later, if the display still exists then.
template <typename F> void post(const QPointer<NativeVideoDisplay>& display, F work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The application object is the context, so the QPointer is tested on the main thread when the
    // call runs, not on the posting thread, where the display could be destroyed between the test
    // and its use.
    QMetaObject::invokeMethod(
        app,
        [display, work = std::move(work)]() mutable {
            if (display)
                work(*display);
        },
        Qt::QueuedConnection);
}

// The plan's picture composed at a smaller size: the fit of every clip scaled, the instructions made for
// that canvas, so the compositor works on the pixels that are shown.
MoviePlayer::Resized composedAt(const NativeVideoPlan& plan) {
    // The parts of the plan are captured by copy, because the player keeps this function while
    // currentPlan_ is replaced or reset.
    return [timeline = plan.sourceTimeline, end = plan.end, outputs = plan.outputs,
            transforms = plan.transforms, black = plan.blackTrack, blackSize = plan.blackSize,
            overlays = plan.overlayImages, video = plan.instructions](int width, int height) {
        // Width and height scale separately: a 1920 × 1080 composition shown at 960 × 540 gives
        // 0.5 for both. Each clip's fit comes first and the scaling after it, so offsets shrink
        // along with the picture.
        const double sx = double(width) / video.renderWidth, sy = double(height) / video.renderHeight;
        std::map<Base::UUID, Platform::Media::Affine> scaled;
        for (const auto& [id, fit] : transforms)
            scaled[id] = fit.then(Platform::Media::Affine::scaling(sx, sy));
        Platform::Media::VideoComposition resized = video;
        resized.renderWidth = width;
        resized.renderHeight = height;
        resized.instructions = NativeVideo::makeInstructions(timeline, end, outputs, scaled, black, blackSize,
                                                             overlays, PodcastCore::VideoSize{width, height});
        std::shared_ptr<Platform::Media::Compositor> compositor;
        if (resized.customCompositor)
            compositor = std::make_shared<VideoColorCompositor>();
        return std::pair{std::move(resized), std::move(compositor)};
    };
}

} // namespace

// framePosted_ is shared rather than a plain member, since the player's picture callback sets it
// without first knowing whether the display still exists.
NativeVideoDisplay::NativeVideoDisplay(Now now, QObject* parent)
    : QObject(parent), now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })),
      framePosted_(std::make_shared<std::atomic<bool>>(false)) {
    QPointer<NativeVideoDisplay> self(this);
    MoviePlayer::Reports reports;
    reports.statusChanged = [self](std::uint64_t item) {
        post(self, [item](NativeVideoDisplay& d) { d.readinessChanged(item); });
    };
    // One queued picture call at a time: the newest picture is read when it runs.
    reports.frameChanged = [self, posted = framePosted_] {
        // exchange returns the former value, so of three pictures arriving before frameReady runs,
        // the first posts a call and the other two post nothing.
        if (!posted->exchange(true))
            post(self, [](NativeVideoDisplay& d) { d.frameReady(); });
    };
    player_ = std::make_unique<MoviePlayer>(std::move(reports), now_);
}

// Running workers are asked to stop but not waited for; what they post later finds the QPointer
// empty. The surfaces hold the player as a plain pointer, so they must let go of it before it is
// destroyed.
NativeVideoDisplay::~NativeVideoDisplay() {
    if (loadTask_)
        loadTask_->stop.request_stop();
    if (posterTask_)
        posterTask_->request_stop();
    for (VideoSurface* surface : {embeddedSurface_.data(), detachedSurface_.data()})
        if (surface)
            surface->setPlayer(nullptr);
    player_.reset();
}

void NativeVideoDisplay::setPreviewDetached(bool detached) {
    if (previewDetached_ == detached)
        return;
    previewDetached_ = detached;
    emit changed();
}

void NativeVideoDisplay::setShowCameraAngles(bool show) {
    if (showCameraAngles_ == show)
        return;
    showCameraAngles_ = show;
    emit changed();
}

void NativeVideoDisplay::setLoading(bool loading) {
    if (loading_ == loading)
        return;
    loading_ = loading;
    emit changed();
}

void NativeVideoDisplay::setError(std::optional<std::string> error) {
    if (error_ == error)
        return;
    error_ = std::move(error);
    emit changed();
}

// ---- surfaces ----

void NativeVideoDisplay::bindPreview(VideoSurface* surface, bool detached) {
    if (!surface)
        return;
    QPointer<VideoSurface>& slot = detached ? detachedSurface_ : embeddedSurface_;
    // A different surface already in this slot gives up the player before it is forgotten;
    // afterwards nothing here could reach it to detach it.
    if (slot && slot != surface)
        slot->setPlayer(nullptr);
    slot = surface;
    updatePreviewSurfaces();
}

void NativeVideoDisplay::unbindPreview(VideoSurface* surface) {
    if (!surface)
        return;
    // Read before the detach below, after which the comparison could no longer tell whether this
    // surface was the one showing.
    const bool showing = surface->player() == player_.get();
    surface->setPlayer(nullptr);
    // Slots are cleared only when they hold this very surface, so a late unbind of a replaced
    // surface leaves its successor bound.
    if (embeddedSurface_ == surface)
        embeddedSurface_ = nullptr;
    if (detachedSurface_ == surface)
        detachedSurface_ = nullptr;
    // The player stays on no surface until the next bind or update: it renders nothing meanwhile.
    if (showing)
        player_->setOutputSize(0, 0);
}

// Gives the player to the surface chosen by previewDetached_, and to no more than one: the other
// surface is detached first. With no surface in the chosen slot the output size becomes 0 × 0.
void NativeVideoDisplay::updatePreviewSurfaces() {
    VideoSurface* active = previewDetached_ ? detachedSurface_.data() : embeddedSurface_.data();
    VideoSurface* inactive = previewDetached_ ? embeddedSurface_.data() : detachedSurface_.data();
    if (inactive && inactive->player())
        inactive->setPlayer(nullptr);
    if (active) {
        if (active->player() != player_.get())
            active->setPlayer(player_.get());
    } else {
        player_->setOutputSize(0, 0);
    }
}

void NativeVideoDisplay::frameReady() {
    // Cleared before the surfaces update, so a picture that arrives from here on posts a new call
    // instead of being taken for one already announced.
    framePosted_->store(false);
    for (VideoSurface* surface : {embeddedSurface_.data(), detachedSurface_.data()})
        if (surface && surface->player() == player_.get())
            surface->update();
}

// ---- content ----

void NativeVideoDisplay::refresh(const PodcastCore::Session& project, const std::string& root,
                                 Clock transport) {
    ++refreshes;
    // Stored ahead of the early returns below, because sync, apply and the check for returned
    // files work from these members even when no build is started.
    transportClock = std::move(transport);
    shownProject_ = project;
    shownRoot_ = root;
    sourcesMissing_ = false;
    if (!project.video.enabled || project.video.clips.empty()) {
        clear();
        return;
    }
    // A change to the session that leaves the root, the video timeline and the duration alone
    // needs no build. A load still under way was meant for an earlier state, so it is cancelled
    // and the current plan stays.
    if (currentRoot_ == root && currentPlan_ && currentPlan_->sourceTimeline == project.video &&
        currentPlan_->end == project.duration()) {
        cancelLoad();
        setError(std::nullopt);
        return;
    }
    // The old plan is offered for a recut only under the same root.
    std::optional<NativeVideoPlan> previous;
    if (currentRoot_ == root)
        previous = currentPlan_;
    if (loadTask_) {
        delete loadTask_->timer;
        loadTask_->stop.request_stop();
        loadTask_.reset();
    }
    const std::uint64_t token = ++generation_;
    // Set directly instead of through setLoading and setError, so listeners get one signal with
    // both values already in place.
    loading_ = true;
    error_.reset();
    emit changed();

    loadTask_.emplace(Load{});
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    loadTask_->timer = timer;
    connect(timer, &QTimer::timeout, this,
            [this, token, previous = std::move(previous), project, root]() mutable {
                startBuild(token, std::move(previous), std::move(project), root);
            });
    // Each refresh that needs a build replaces the timer of the one before: calls at 0, 50 and 100
    // ms lead to one build, at about 180 ms.
    timer->start(80);
}

void NativeVideoDisplay::startBuild(std::uint64_t token, std::optional<NativeVideoPlan> previous,
                                    PodcastCore::Session project, std::string root) {
    if (!loadTask_ || generation_ != token)
        return;
    if (loadTask_->timer) {
        // This runs inside the timer's own timeout signal, so the timer may not be deleted on the
        // spot. The null pointer keeps the plain deletes in refresh, cancelLoad and clear
        // harmless.
        loadTask_->timer->deleteLater();
        loadTask_->timer = nullptr;
    }
    ++buildsStarted;
    QPointer<NativeVideoDisplay> self(this);
    std::stop_token stop = loadTask_->stop.get_token();
    QThreadPool::globalInstance()->start([self, token, stop, previous = std::move(previous),
                                          project = std::move(project), root = std::move(root)]() {
        Base::TaskScope scope(stop);
        try {
            std::optional<NativeVideoPlan> plan;
            // An empty result from recut means the old plan can't be adapted, and the full build
            // follows.
            if (previous)
                plan = NativeVideo::recut(*previous, project);
            if (!plan)
                plan = NativeVideo::build(project, root);
            // A stop requested during the build ends here as an exception, so buildFailed gets it
            // rather than apply getting a plan.
            Base::checkTaskCancellation();
            auto shared = std::make_shared<NativeVideoPlan>(std::move(*plan));
            post(self, [token, shared, project, root](NativeVideoDisplay& d) {
                d.apply(token, std::move(*shared), project, root);
            });
        } catch (...) {
            post(self, [token, error = std::current_exception()](NativeVideoDisplay& d) {
                d.buildFailed(token, error);
            });
        }
    });
}

void NativeVideoDisplay::apply(std::uint64_t token, NativeVideoPlan plan, const PodcastCore::Session& project,
                               const std::string& root) {
    // A stop can be requested after the worker's last check, while its result waits in the queue;
    // such a plan is dropped here.
    if (generation_ != token || !loadTask_ || loadTask_->stop.stop_requested())
        return;
    ++plansApplied;
    // Has to be decided before currentPlan_ is overwritten below, as it compares the old
    // composition with the new one.
    const bool kept = currentPlan_ && currentPlan_->composition == plan.composition && player_->hasItem();
    if (kept) {
        // A recut: the item, its position and its surface stay; only the pictures are made anew.
        player_->replaceVideoComposition(
            plan.instructions,
            plan.instructions.customCompositor ? std::make_shared<VideoColorCompositor>() : nullptr,
            composedAt(plan));
        currentPlan_ = std::move(plan);
    } else {
        currentPlan_ = std::move(plan);
        // The plan is stored first and the item made from the stored one, since the parameter has
        // been moved from by now.
        replaceVideoItem(&*currentPlan_);
    }
    currentRoot_ = root;
    // No position from the start of the timeline onwards equals -1, so the sync below can't take
    // its idle exit. A paused preview therefore seeks again and shows the new pictures even though
    // the transport hasn't moved.
    lastFrame_ = -1;
    loadTask_.reset();
    setLoading(false);
    if (transportClock) {
        const auto [position, running] = transportClock();
        sync(position, running);
    }
    requestPosters(project.video, root);
}

void NativeVideoDisplay::buildFailed(std::uint64_t token, std::exception_ptr error) {
    if (generation_ != token)
        return;
    loadTask_.reset();
    // Rethrown to sort the failure by type: a cancellation only ends the loading state and leaves
    // no message.
    try {
        std::rethrow_exception(error);
    } catch (const Base::CancellationError&) {
        setLoading(false);
    } catch (const std::exception& e) {
        loading_ = false;
        // The file check comes before setError, whose signal may lead listeners straight back into
        // this object.
        noteFailure();
        setError(std::string(e.what()));
        // setError stays silent when the text is unchanged, but loading_ has changed too, so the
        // signal is sent here in any case.
        emit changed();
    } catch (...) {
        loading_ = false;
        noteFailure();
        setError(std::string("Videovorschau konnte nicht geladen werden."));
        emit changed();
    }
}

bool NativeVideoDisplay::sourcesPresent() const {
    if (!shownProject_)
        return true;
    const auto& video = shownProject_->video;
    for (const auto& clip : video.clips) {
        const auto asset = std::find_if(video.assets.begin(), video.assets.end(),
                                        [&](const auto& each) { return each.id == clip.assetID; });
        // A clip whose asset isn't in the list is passed over and doesn't count as missing. A path
        // that exists but isn't a regular file, such as a directory, does.
        struct stat info {};
        if (asset != video.assets.end() &&
            (::stat((shownRoot_ + "/Video/" + asset->filename).c_str(), &info) != 0 ||
             !S_ISREG(info.st_mode)))
            return false;
    }
    return true;
}

void NativeVideoDisplay::noteFailure() {
    // Only a failure that coincides with a missing file is retried by sync later; any other stays
    // until the next refresh.
    sourcesMissing_ = !sourcesPresent();
    lastSourceCheck_ = now_();
}

// True once, when every file that was missing at the failure is there again.
bool NativeVideoDisplay::sourcesReturned() {
    if (!error_ || loading_ || !sourcesMissing_ || !shownProject_)
        return false;
    const auto now = now_();
    // sync may come many times a second, so the disk is asked at most once per second. The time is
    // stored before the check, so an unsuccessful one also starts a new wait.
    if (now - lastSourceCheck_ < std::chrono::seconds(1))
        return false;
    lastSourceCheck_ = now;
    if (!sourcesPresent())
        return false;
    sourcesMissing_ = false;
    return true;
}

void NativeVideoDisplay::cancelLoad() {
    if (!loadTask_)
        return;
    // Stopping the worker isn't enough: its result may already be queued, and the new number makes
    // apply and buildFailed ignore it.
    ++generation_;
    delete loadTask_->timer;
    loadTask_->stop.request_stop();
    loadTask_.reset();
    setLoading(false);
}

void NativeVideoDisplay::replaceVideoItem(const NativeVideoPlan* plan) {
    // Completions of seeks on the former item are ignored from here on, so seeking_ must be
    // cleared by hand; otherwise sync would wait for an end that never comes. The owed seek makes
    // the new item start at the transport's position.
    ++seekGeneration_;
    seeking_ = false;
    stoppedSeekPending_ = true;
    wasPlaying_ = false;
    lastFrame_ = -1;
    setError(std::nullopt);
    if (!plan) {
        player_->replaceItem(std::nullopt);
        return;
    }
    MoviePlayer::Item item;
    item.composition = plan->composition;
    item.video = plan->instructions;
    if (plan->instructions.customCompositor)
        item.compositor = std::make_shared<VideoColorCompositor>();
    item.end = MediaTime{plan->end, 48000};
    item.atSize = composedAt(*plan);
    player_->replaceItem(std::move(item));
}

void NativeVideoDisplay::readinessChanged(std::uint64_t item) {
    // A report about an item replaced in the meantime must not steer the present one.
    if (!player_->hasItem() || player_->itemSerial() != item)
        return;
    if (transportClock) {
        const auto [position, running] = transportClock();
        sync(position, running);
    } else {
        // Without a clock, the wish sync noted while the item wasn't ready is repeated; -1, for no
        // position yet, becomes 0.
        sync(std::max<std::int64_t>(lastFrame_, 0), wasPlaying_);
    }
}

bool NativeVideoDisplay::playbackReady() const {
    return player_->hasItem() && player_->status() == MoviePlayer::Status::readyToPlay;
}

std::string NativeVideoDisplay::playerError() const {
    if (std::exception_ptr failure = player_->failure()) {
        try {
            std::rethrow_exception(failure);
        } catch (const PodcastCore::PodcastError& e) {
            return e.what();
        } catch (const std::exception& e) {
            return NativeVideo::failure("Quellspur laden", e).what();
        } catch (...) {
        }
    }
    return "Videovorschau konnte nicht geladen werden.";
}

// ---- synchronisation ----

void NativeVideoDisplay::sync(std::int64_t toFrame, bool isPlaying) {
    frame = toFrame;
    playing = isPlaying;
    ++syncs;
    if (sourcesReturned()) {
        // Built afresh: the old plan and item hold the file that went away.
        currentPlan_.reset();
        // With currentPlan_ empty, refresh neither returns early for an unchanged timeline nor
        // offers the old plan for a recut. The copy keeps it from reading the project out of the
        // member it assigns.
        const PodcastCore::Session project = *shownProject_;
        refresh(project, shownRoot_, transportClock);
        return;
    }
    if (!player_->hasItem())
        return;
    if (player_->status() == MoviePlayer::Status::failed) {
        player_->pause();
        wasPlaying_ = false;
        stoppedSeekPending_ = true;
        std::string message = playerError();
        // Repeated ticks on a failed item carry the same message, so the files aren't checked
        // again for each of them.
        if (error_ != message) {
            noteFailure();
            setError(std::move(message));
        }
        return;
    }
    if (!playbackReady()) {
        if (player_->rate() != 0)
            player_->pause();
        // The wish is only noted. When the item becomes ready, readinessChanged calls sync again,
        // and the owed seek brings the player to the position before it runs.
        lastFrame_ = toFrame;
        wasPlaying_ = isPlaying;
        stoppedSeekPending_ = true;
        return;
    }
    if (!isPlaying) {
        // The idle tick: nothing changed, nothing owed.
        if (!wasPlaying_ && lastFrame_ == toFrame && !seeking_ && !stoppedSeekPending_)
            return;
        if (wasPlaying_ || player_->rate() != 0)
            player_->pause();
    }
    const std::int64_t previous = lastFrame_;
    const MediaTime shown = player_->currentTime();
    // A player without a usable time counts as infinitely far off, which exceeds every tolerance.
    const double drift = shown.numeric() ? std::fabs(shown.seconds() - double(toFrame) / second)
                                         : std::numeric_limits<double>::infinity();
    const bool stopping = !isPlaying && wasPlaying_;
    const auto now = now_();
    double tolerance = 0.02;
    if (currentPlan_) {
        const auto rate = currentPlan_->sourceTimeline.frameRate;
        // Half a picture's duration: 0.5 / 25 = 0.02 s at 25 pictures per second, about 0.0167 s
        // at 30000/1001.
        tolerance = 0.5 / (double(PodcastCore::numerator(rate)) / double(PodcastCore::denominator(rate)));
    }

    if (isPlaying) {
        // Playback begins with a seek, and seekCompleted starts the player. If a seek is already
        // running, setting wasPlaying_ is enough for its completion to do so.
        if (!wasPlaying_) {
            lastFrame_ = toFrame;
            wasPlaying_ = true;
            if (!seeking_)
                seek(toFrame);
            return;
        }
        if (seeking_) {
            lastFrame_ = toFrame;
            wasPlaying_ = true;
            return;
        }
        if (stoppedSeekPending_) {
            lastFrame_ = toFrame;
            wasPlaying_ = true;
            seek(toFrame);
            return;
        }
        // Drift is corrected by restarting at the clock's position, without a seek. At 25 pictures
        // per second, a player at 1.03 s with the transport at 48000 is 0.03 s off, more than
        // 0.02, and is restarted. The 250 ms since the last seek or restart give the player time
        // to settle before it is judged again.
        if (drift > tolerance && now - lastSeekTime_ > std::chrono::milliseconds(250)) {
            ++restarts;
            startFromAudioClock(toFrame);
            lastSeekTime_ = now;
        }
        lastFrame_ = toFrame;
        wasPlaying_ = true;
        // Stopped by itself (the end of the item, where a restart is a no-op of the player, or a stall).
        if (!seeking_ && player_->rate() == 0)
            startFromAudioClock(toFrame);
        return;
    }

    // When paused, a new position or the moment of stopping always calls for a seek; an unchanged
    // position does so only if a seek is owed or the picture is off.
    bool need = true;
    if (previous == toFrame && !stopping)
        need = stoppedSeekPending_ || drift > tolerance;
    // While scrubbing, seeks don't pile up: positions arriving during a seek only replace
    // lastFrame_, and the first sync after it ends seeks to the one then current.
    if (previous != toFrame && seeking_) {
        stoppedSeekPending_ = true;
        lastFrame_ = toFrame;
        wasPlaying_ = false;
        return;
    }
    lastFrame_ = toFrame;
    wasPlaying_ = false;
    if (need && !seeking_)
        seek(toFrame);
}

void NativeVideoDisplay::startFromAudioClock(std::int64_t fallback) {
    std::int64_t position = fallback;
    // The clock is read anew because time has passed since the caller's position was taken, above
    // all after a seek. If the transport has stopped meanwhile, the player stays paused and a seek
    // is owed, which the next sync carries out.
    if (transportClock) {
        const auto [at, running] = transportClock();
        if (!running) {
            player_->pause();
            wasPlaying_ = false;
            stoppedSeekPending_ = true;
            return;
        }
        position = at;
    }
    if (playbackReady())
        player_->setRate(1.0, MediaTime{position, 48000}, now_());
    else
        stoppedSeekPending_ = true;
}

void NativeVideoDisplay::seek(std::int64_t toFrame) {
    // The flags and the token are set before the player is asked. Both the token and lastSeekTime_
    // belong to this newest seek, so the completion of an earlier one changes nothing.
    seeking_ = true;
    stoppedSeekPending_ = false;
    lastSeekTime_ = now_();
    const std::uint64_t token = ++seekGeneration_;
    ++seeksStarted;
    QPointer<NativeVideoDisplay> self(this);
    player_->seek(MediaTime{toFrame, 48000}, [self, token, toFrame](bool finished) {
        post(self, [token, finished, toFrame](NativeVideoDisplay& d) {
            d.seekCompleted(token, finished, toFrame);
        });
    });
}

void NativeVideoDisplay::seekCompleted(std::uint64_t token, bool finished, std::int64_t target) {
    if (seekGeneration_ != token)
        return;
    seeking_ = false;
    // An interrupted seek is owed again and left to the next sync. After a finished one the target
    // serves only as the fallback when there is no clock.
    if (!finished)
        stoppedSeekPending_ = true;
    else if (wasPlaying_)
        startFromAudioClock(target);
}

// ---- posters ----

void NativeVideoDisplay::requestPosters(const PodcastCore::VideoTimeline& timeline, const std::string& root) {
    std::set<Base::UUID> ids;
    for (const auto& clip : timeline.clips)
        ids.insert(clip.assetID);
    // The set holds each asset once, so clips of A, B and A give {A, B}. Cutting or moving clips
    // of the same assets makes no new posters.
    if (ids == posterAssets_ && posterRoot_ == root)
        return;
    if (posterTask_)
        posterTask_->request_stop();
    // Noted before the work starts, so an equal request during it is turned away instead of
    // starting a second run.
    posterAssets_ = ids;
    posterRoot_ = root;
    posterTask_.emplace();
    QPointer<NativeVideoDisplay> self(this);
    std::stop_token stop = posterTask_->get_token();
    QThreadPool::globalInstance()->start([self, stop, timeline, root, ids]() {
        Base::TaskScope scope(stop);
        std::optional<NativeVideo::Posters> made;
        try {
            // A failure leaves the optional empty and shows no error; the preview works without
            // posters.
            made = NativeVideo::posters(timeline, root);
        } catch (...) {
        }
        auto shared = std::make_shared<std::optional<NativeVideo::Posters>>(std::move(made));
        post(self, [stop, shared, ids, root](NativeVideoDisplay& d) {
            // Tested before posterTask_ is reset, since an outdated result would otherwise discard
            // the task that replaced it.
            if (stop.stop_requested() || d.posterAssets_ != ids || d.posterRoot_ != root)
                return;
            d.posterTask_.reset();
            if (!*shared) {
                d.posterAssets_.clear(); // the next refresh asks again
                return;
            }
            std::map<Base::UUID, std::vector<QImage>> images;
            for (const auto& [id, pngs] : **shared) {
                // The entry is created before decoding, so an asset whose pictures can't be read
                // still appears, with an empty list.
                auto& list = images[id];
                for (const std::string& png : pngs) {
                    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                                    static_cast<int>(png.size()), "PNG");
                    if (!image.isNull())
                        list.push_back(std::move(image));
                }
            }
            d.posters_ = std::move(images);
            emit d.postersChanged();
        });
    });
}

void NativeVideoDisplay::clear() {
    // Invalidates a build whose result is already queued; without it, a plan for the removed video
    // could appear after the clearing.
    ++generation_;
    if (loadTask_) {
        delete loadTask_->timer;
        loadTask_->stop.request_stop();
        loadTask_.reset();
    }
    if (posterTask_) {
        posterTask_->request_stop();
        posterTask_.reset();
    }
    posterRoot_.reset();
    player_->pause();
    replaceVideoItem(nullptr);
    currentPlan_.reset();
    currentRoot_.reset();
    // Read before the posters go, so that postersChanged is sent only when there were some to
    // remove.
    const bool hadPosters = !posters_.empty();
    posters_.clear();
    posterAssets_.clear();
    loading_ = false;
    error_.reset();
    wasPlaying_ = false;
    lastFrame_ = -1;
    seeking_ = false;
    ++seekGeneration_;
    emit changed();
    if (hadPosters)
        emit postersChanged();
}

} // namespace KorvelPodcast

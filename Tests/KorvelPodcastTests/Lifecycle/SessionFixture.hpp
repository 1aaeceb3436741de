#pragma once

// A store for the session-lifecycle tests: the real recovery writer on its own worker thread behind a
// latch that can hold the next background wait, a worker pool for the file jobs, a scripted device list,
// and session folders written by the storage code with real media files.

#include "Base/Date.hpp"
#include "KorvelPodcast/Engine/InputMonitoring.hpp"
#include "KorvelPodcast/Store/StoreEnvironment.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Platform/Audio/AudioEngine.hpp"
#include "Platform/Audio/HardwareSettingsBackend.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Storage/RecoveryQueue.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace AppTest {

// The app's serial recovery queue; while held, a wait from a background thread stops at the latch until
// the test releases it (the main thread never stops there).
class LatchedRecoveryQueue final : public PodcastCore::RecoveryQueue {
  public:
    LatchedRecoveryQueue() : inner_(std::make_shared<PodcastCore::SerialRecoveryQueue>("test.recovery")) {}
    ~LatchedRecoveryQueue() override { release(); }

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        waiting_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    void async(Work work) override { inner_->async(std::move(work)); }
    TimerID asyncAfter(double seconds, Work work) override {
        return inner_->asyncAfter(seconds, std::move(work));
    }
    void cancel(TimerID timer) override { inner_->cancel(timer); }
    void sync(const Work& work) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::unique_lock lock(mutex_);
            if (held_) {
                waiting_ = true;
                wake_.wait(lock, [&] { return !held_; });
            }
        }
        inner_->sync(work);
    }
    bool isCurrent() const override { return inner_->isCurrent(); }
    double uptime() const override { return inner_->uptime(); }
    Base::Date now() const override { return inner_->now(); }
    void shutdown() override { inner_->shutdown(); }

  private:
    std::shared_ptr<PodcastCore::SerialRecoveryQueue> inner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool waiting_ = false;
};

// Devices with stable UIDs, as the platform engine names them.
class ScriptedDevices final : public KorvelPodcast::AudioDeviceList {
  public:
    std::vector<KorvelPodcast::AudioDevice> list;
    std::map<std::uint32_t, std::string> uids;
    std::uint32_t defaultIn = 0;

    std::vector<KorvelPodcast::AudioDevice> all() const override { return list; }
    std::uint32_t defaultInput() const override { return defaultIn; }
    std::string uid(std::uint32_t device) const override {
        auto it = uids.find(device);
        return it == uids.end() ? std::string() : it->second;
    }
};

// A device layer standing in for the null input: its nominal rate is what the test sets, and a rate set
// takes effect at once. Each set notes whether idle monitoring was still running at that moment.
class NullInputLayer final : public Platform::Audio::AudioHardwareLayer {
  public:
    explicit NullInputLayer(double initial) : rate_(initial) {}

    const KorvelPodcast::IdleInputMonitoring* monitor = nullptr;

    double rate() {
        std::lock_guard lock(mutex_);
        return rate_;
    }
    std::vector<double> sets() {
        std::lock_guard lock(mutex_);
        return sets_;
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    bool monitoringAtSet() {
        std::lock_guard lock(mutex_);
        return monitoringAtSet_;
    }

    std::int32_t nominalRate(std::uint32_t, double& out) override {
        std::lock_guard lock(mutex_);
        ++reads_;
        out = rate_;
        return 0;
    }
    std::int32_t bufferFrames(std::uint32_t, std::uint32_t& out) override {
        out = 256;
        return 0;
    }
    std::optional<std::string> uid(std::uint32_t) override { return "null-input"; }
    std::optional<std::string> name(std::uint32_t) override { return "Null-Eingang"; }
    std::int32_t rateRanges(std::uint32_t, std::vector<PodcastCore::HardwareValueRange>& out) override {
        out = {{44100, 44100}, {48000, 48000}, {96000, 96000}};
        return 0;
    }
    std::int32_t bufferRanges(std::uint32_t, std::vector<PodcastCore::HardwareValueRange>& out) override {
        out = {{64, 4096}};
        return 0;
    }
    bool rateSettable(std::uint32_t) override { return true; }
    bool bufferSettable(std::uint32_t) override { return true; }
    std::uint32_t channelCount(std::uint32_t, Platform::Audio::Scope scope) override {
        return scope == Platform::Audio::Scope::input ? 2 : 0;
    }
    std::int32_t deviceLatency(std::uint32_t, Platform::Audio::Scope, std::uint32_t& out) override {
        out = 0;
        return 0;
    }
    std::int32_t safetyOffset(std::uint32_t, Platform::Audio::Scope, std::uint32_t& out) override {
        out = 0;
        return 0;
    }
    std::int32_t streams(std::uint32_t, Platform::Audio::Scope, std::vector<std::uint32_t>& out) override {
        out.clear();
        return 0;
    }
    std::int32_t streamLatency(std::uint32_t, std::uint32_t& out) override {
        out = 0;
        return 0;
    }
    std::int32_t setNominalRate(std::uint32_t, double value) override {
        std::lock_guard lock(mutex_);
        sets_.push_back(value);
        // The main thread waits for this job and writes nothing to the monitor meanwhile.
        monitoringAtSet_ = monitor != nullptr && monitor->engine;
        rate_ = value;
        return 0;
    }
    std::int32_t setBufferFrames(std::uint32_t, std::uint32_t) override { return 0; }

  private:
    std::mutex mutex_;
    double rate_;
    std::vector<double> sets_;
    int reads_ = 0;
    bool monitoringAtSet_ = false;
};

// The engine's hardware settings backend over the null input.
class NullInputHardware final : public PodcastCore::AudioHardwareBackend {
  public:
    explicit NullInputHardware(double rate) : layer(rate) {}
    PodcastCore::AudioHardwareSnapshot snapshot(std::uint32_t device) override {
        return backend.snapshot(device);
    }
    void setRate(double rate, std::uint32_t device) override { backend.setRate(rate, device); }
    void setBuffer(std::int64_t frames, std::uint32_t device) override { backend.setBuffer(frames, device); }

    NullInputLayer layer;
    Platform::Audio::HardwareSettingsBackend backend{layer};
};

class SessionTest : public StoreTest {
  protected:
    WorkerPool workers;
    std::shared_ptr<LatchedRecoveryQueue> latch;
    std::shared_ptr<ScriptedDevices> devices = std::make_shared<ScriptedDevices>();
    std::string documents = home.home + "/Dokumente";

    KorvelPodcast::StudioStore& makeSessionStore() {
        KorvelPodcast::StoreEnvironment env = environment();
        latch = std::make_shared<LatchedRecoveryQueue>();
        env.recoveryQueue = latch;
        env.devices = devices;
        env.workers = &workers.pool;
        return makeStore(std::move(env));
    }

    void TearDown() override {
        if (latch)
            latch->release();
        workers.pool.waitForDone();
        drainMainQueue();
        StoreTest::TearDown();
    }

    // Waits until the store's job has ended.
    bool settle() {
        return runUntil([&] { return !store->isBusy() && !store->isSaving; }) && drainMainQueue();
    }
    bool finished(const KorvelPodcast::JobHandle& job) {
        return job && runUntil([&] { return job->finished(); });
    }

    // The float media file of each asset in the folder's media folder.
    static void writeMedia(const PodcastCore::Session& session, const std::string& root) {
        std::string media = PodcastCore::SessionPaths::media(root);
        ::mkdir(media.c_str(), 0755);
        for (const auto& asset : session.assets) {
            std::string bytes(static_cast<std::size_t>(asset.frames * asset.channels) * sizeof(float), '\0');
            auto* samples = reinterpret_cast<float*>(bytes.data());
            for (std::int64_t i = 0; i < asset.frames * asset.channels; ++i)
                samples[i] = 0.25f * static_cast<float>((i % 200) - 100) / 100.0f;
            TestSupport::writeFile(PodcastCore::SessionPaths::join(media, asset.filename), bytes);
        }
    }

    // A session folder made by the storage code, with the session's media; returns its document.
    static std::string folderSession(const PodcastCore::Session& session, const std::string& folder) {
        PodcastCore::Session empty = session;
        empty.assets.clear();
        for (auto& track : empty.tracks)
            track.clips.clear();
        std::string document = PodcastCore::ProjectFiles::createFolderSession(empty, folder);
        if (!session.assets.empty()) {
            writeMedia(session, folder);
            PodcastCore::ProjectFiles::saveInPlace(session, folder);
        }
        return document;
    }

    // Opens and waits; the store's status afterwards.
    std::string openAndWait(const std::string& url, bool isRecovery = false) {
        store->openProject(url, isRecovery);
        EXPECT_TRUE(settle());
        return studioStatus(*store).status();
    }
};

} // namespace AppTest

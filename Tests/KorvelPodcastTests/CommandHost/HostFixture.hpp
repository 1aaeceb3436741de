#pragma once

// A real store with the command host on top: a session with a mono, a stereo, a camera sound and a
// detached sound track and two video tracks, a clock the test sets, a counter of approval windows, and
// `call` that runs one request through `respond` on the GUI thread's loop.

#include "Base/Date.hpp"
#include "CommandAPI/JSONValue.hpp"
#include "KorvelPodcast/CommandHost/CommandAPIHost.hpp"
#include "KorvelPodcast/Displays/ApplicationStartupDisplay.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "Support/FixedUUID.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace AppTest {

inline Base::UUID trackID(std::uint8_t n) {
    return TestSupport::fixedID(n, 0x70);
}
inline const Base::UUID monoTrack = trackID(1);
inline const Base::UUID stereoTrack = trackID(2);
inline const Base::UUID cameraTrack = trackID(3);
inline const Base::UUID detachedTrack = trackID(4);

inline PodcastCore::Session hostSession() {
    using PodcastCore::Clip;
    using PodcastCore::Track;
    PodcastCore::Session s;
    s.title = "Folge 12";
    s.tracks.push_back(
        Track::make(monoTrack, "Moderator", 0, 1, 1, -2, 0, false, false, true, 0,
                    {Clip::make(TestSupport::fixedID(1, 0xC1), {}, "Intro", 0, 0, 48000, 10, 20, -1)}));
    s.tracks.push_back(Track::make(stereoTrack, "Musik", 0, 2, 0, 0, 0.5, true, false, false, 0));
    s.tracks.push_back(
        Track::make(cameraTrack, "Kamera 1 Ton", 0, 2, 0, 0, 0, false, false, false, 0,
                    {Clip::make(TestSupport::fixedID(2, 0xC1), {}, "Cam", 0, 0, 480000, 0, 0, 0)}, 1));
    Track detached =
        Track::make(detachedTrack, "Ton Video 2", 0, 1, 0, 0, 0, false, false, false, 0,
                    {Clip::make(TestSupport::fixedID(3, 0xC1), {}, "Abgelöst", 96000, 0, 1000, 0, 0, 0)});
    detached.detachedVideoTrackID = 2;
    s.tracks.push_back(detached);
    s.video.tracks = {PodcastCore::VideoTrack::make(1), PodcastCore::VideoTrack::make(2)};
    s.video.tracks[0].name = "Kamera 1";
    s.video.tracks[1].name = "Kamera 2";
    return s;
}

struct Answer {
    CommandAPI::CommandResponse response;
    CommandAPI::JSONValue json;
    std::string text;

    std::string code() const {
        return response.error ? std::string(*json["error"]->objectValue()->find("code")->stringValue()) : "";
    }
    std::string message() const { return response.error ? response.error->message : ""; }
    CommandAPI::Commands::Job job() const { return CommandAPI::Commands::Job::fromJSON(*response.output); }
};

// The host over the store of `Store`'s kind; SetUp gives it the fixture session, `attach` any store.
template <class Store> class HostTestOf : public Store {
  protected:
    KorvelPodcast::CommandAPIHost* host = nullptr;
    Base::Date time{800000000};
    int approvals = 0;
    const std::string client = "Testclient";

    void SetUp() override {
        KorvelPodcast::StudioStore& s = this->makeStore();
        s.setSession(hostSession());
        startup(s).setSessionReady(true);
        attach(s);
    }

    void attach(KorvelPodcast::StudioStore& s) {
        host = &s.commandAPI();
        host->now = [this] { return time; };
        host->presentApproval = [this] { ++approvals; };
        host->setPolicy(everything());
    }

    static CommandAPI::CommandPolicy everything() {
        CommandAPI::CommandPolicy p;
        p.granted = {CommandAPI::CommandPermission::read, CommandAPI::CommandPermission::analyze,
                     CommandAPI::CommandPermission::write};
        return p;
    }

    // The request as JSON text, answered through the event loop.
    Answer callText(const std::string& requestText,
                    std::shared_ptr<CommandAPI::CommandCancellation> cancellation = nullptr) {
        auto request = CommandAPI::CommandRequest::fromJSON(CommandAPI::JSONCoding::value(requestText));
        return call(std::move(request), std::move(cancellation));
    }

    Answer call(CommandAPI::CommandRequest request,
                std::shared_ptr<CommandAPI::CommandCancellation> cancellation = nullptr) {
        std::optional<CommandAPI::CommandResponse> got;
        host->respond(std::move(request), std::move(cancellation), client,
                      [&](CommandAPI::CommandResponse r) { got = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return got.has_value(); }, std::chrono::milliseconds(30000)));
        return answer(*got);
    }

    static Answer answer(CommandAPI::CommandResponse response) {
        Answer a;
        a.json = response.toJSON();
        a.text = CommandAPI::JSONCoding::data(a.json);
        a.response = std::move(response);
        return a;
    }

    // A request in the current project at the current revision.
    Answer run(const std::string& action, const std::string& input = "{}") {
        auto context = host->context();
        CommandAPI::CommandRequest request;
        request.action = action;
        request.input = CommandAPI::JSONCoding::value(input);
        if (context) {
            request.projectID = context->projectID;
            request.expectedRevision = context->revision;
        }
        return call(std::move(request));
    }

    Answer rename(const Base::UUID& id, const std::string& name) {
        return run("tracks.rename", "{\"trackID\":\"" + id.text() + "\",\"name\":" +
                                        CommandAPI::JSONCoding::data(CommandAPI::JSONValue(name)) + "}");
    }

    std::shared_ptr<KorvelPodcast::ExternalPlan> waiting() { return host->work().awaiting(); }

    // The job an answer started, or null (with a failure) when it was refused.
    std::shared_ptr<KorvelPodcast::ExternalJob> jobOf(const Answer& answer) {
        EXPECT_FALSE(answer.response.error) << answer.text;
        if (answer.response.error)
            return nullptr;
        return host->work().job(answer.job().jobID);
    }
    // The analysis' job once it has ended and its work has returned.
    CommandAPI::Commands::Job ended(const Answer& answer,
                                    std::chrono::milliseconds limit = std::chrono::milliseconds(180000)) {
        auto job = jobOf(answer);
        if (!job)
            return {};
        EXPECT_TRUE(runUntil([&] { return CommandAPI::isFinal(job->state); }, limit));
        EXPECT_TRUE(runUntil([&] { return !job->cancellation; }, limit));
        return host->output(*job);
    }

    // Confirms the waiting plan and waits until its job has ended.
    CommandAPI::Commands::Job
    confirmWaiting(std::chrono::milliseconds limit = std::chrono::milliseconds(120000)) {
        auto plan = waiting();
        EXPECT_TRUE(plan);
        if (!plan)
            return {};
        auto job = host->work().job(plan->confirmation);
        host->confirm(plan->id);
        EXPECT_TRUE(runUntil([&] { return CommandAPI::isFinal(job->state); }, limit));
        return host->output(*job);
    }

    // Submits the job's plan, confirms it and returns the execution's job.
    CommandAPI::Commands::Job commitAndConfirm(const CommandAPI::Commands::Job& analysed) {
        EXPECT_TRUE(analysed.plan);
        if (!analysed.plan)
            return {};
        Answer commit = run("edit.commit", "{\"planID\":\"" + analysed.plan->planID.text() + "\"}");
        EXPECT_FALSE(commit.response.error) << commit.text;
        return confirmWaiting();
    }
};

using HostTest = HostTestOf<StoreTest>;

} // namespace AppTest

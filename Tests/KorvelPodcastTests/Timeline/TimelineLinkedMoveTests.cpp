// Moves of a detached sound clip that is magnetically linked to its picture, on a session built from a
// real movie: ffmpeg makes it, ffprobe measures it, and its sound is taken out as raw floats. The card's drag
// carries the picture along as one undo step; with the link switched off it does not; shifts beyond the
// timeline's span are refused with the model's message and change nothing.

#include "KorvelPodcast/Editing/EditCommands.hpp"
#include "KorvelPodcast/Store/StudioStatus.hpp"
#include "KorvelPodcast/Store/StudioStore.hpp"
#include "KorvelPodcast/Store/TimelineCompanions.hpp"
#include "KorvelPodcast/Store/TimelineState.hpp"
#include "KorvelPodcast/Store/UndoCounts.hpp"
#include "KorvelPodcast/Timeline/TimelineCanvas.hpp"
#include "KorvelPodcast/Timeline/TimelineStore.hpp"
#include "KorvelPodcastTests/Support/Sessions.hpp"
#include "KorvelPodcastTests/Support/StoreFixture.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>

#include <cmath>
#include <filesystem>
#include <memory>

using namespace AppTest;
using KorvelPodcast::StudioStore;
using KorvelPodcast::TimelineCanvas;
using PodcastCore::Clip;
using PodcastCore::Session;

namespace {

std::optional<QString> tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

Base::UUID id(std::uint8_t n) {
    return TestSupport::fixedID(n, 0x7C);
}

// A 2-s movie with a 440-Hz tone; the session holds it as a picture on video track 1 and its sound, as
// a detached clip linked to the picture, on the mono track "Mikro".
struct Movie {
    std::string folder;
    Session session;
    std::int64_t frames = 0;

    bool make(const std::string& dir) {
        folder = dir;
        std::filesystem::create_directories(folder);
        const QString movie = QString::fromStdString(folder + "/film.mp4");
        const std::string raw = id(2).text() + ".f32";
        const QString sound = QString::fromStdString(folder + "/" + raw);
        if (!tool("ffmpeg",
                  {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25:duration=2", "-f",
                   "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-c:a",
                   "aac", "-shortest", movie}) ||
            !tool("ffmpeg", {"-v", "error", "-y", "-i", movie, "-vn", "-ac", "1", "-ar", "48000", "-f",
                             "f32le", sound}))
            return false;
        auto probe = [&](const QString& file, const QString& stream, const QString& entries) {
            return tool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                                    "default=noprint_wrappers=1:nokey=1", file});
        };
        auto picture = probe(movie, "v:0", "stream=width,height,avg_frame_rate");
        auto seconds = probe(movie, "v:0", "format=duration");
        if (!picture || !seconds)
            return false;
        const QStringList p = picture->split('\n');
        if (p.size() < 3)
            return false;
        const QStringList rate = p[2].split('/');
        const double fps = rate.size() == 2 ? rate[0].toDouble() / rate[1].toDouble() : 0;
        frames = static_cast<std::int64_t>(std::filesystem::file_size(sound.toStdString()) / 4);
        const auto duration = static_cast<std::int64_t>(std::llround(seconds->toDouble() * 48'000));
        if (frames <= 0 || duration <= 0 || fps <= 0)
            return false;

        session = Session::podcast();
        session.tracks = {PodcastCore::Track::make(id(1), "Mikro", 0, 1, 0, 0, 0, false, false, false, 0)};
        session.assets.push_back(PodcastCore::AudioAsset::make(id(2), raw, "Ton", frames, 1, {}));
        session.video.enabled = true;
        session.video.assets.push_back(PodcastCore::VideoAsset::make(
            id(3), "film.mp4", "Film", duration,
            static_cast<std::int64_t>(std::filesystem::file_size(movie.toStdString())), p[0].toLongLong(),
            p[1].toLongLong(), fps));
        session.video.clips.push_back(
            PodcastCore::VideoClip::make(id(4), id(3), "Film", 0, 0, std::min(duration, frames), 1));
        Clip sound_ = Clip::make(id(5), id(2), "Ton", 0, 0, std::min(duration, frames), 0, 0, 0);
        sound_.linkedVideoClipID = id(4);
        session.tracks[0].clips.push_back(sound_);
        session.synchronizeVideoAudio();
        session.validate();
        return true;
    }
};

class LinkedMove : public StoreTest {
  protected:
    void SetUp() override {
        if (!movie.make(home.home + "/tmp/movie"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed to make the movie";
    }
    StudioStore& open(double zoom) {
        StudioStore& s = makeStore();
        s.setSession(movie.session);
        timelineState(s).setZoom(zoom);
        canvas = std::make_unique<TimelineCanvas>(s, nullptr);
        canvas->resize(1218, 800);
        canvas->show();
        QApplication::processEvents();
        return s;
    }
    // Drags the sound card from its lower half by dx points in ten steps.
    void dragCard(double dx) {
        auto& lane = *canvas->lanes().at(0);
        auto rect = lane.cardRect(id(5));
        ASSERT_TRUE(rect.has_value());
        const QPointF from(lane.widgetX(rect->x()) + std::min(20.0, rect->width() / 2),
                           rect->y() + rect->height() * 0.75);
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, lane.mapToGlobal(at),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(&lane, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i)
            send(QEvent::MouseMove, from + QPointF(dx * i / 10, 0), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::NoButton);
    }
    std::int64_t soundStart() { return store->session().tracks[0].clips[0].start; }
    std::int64_t pictureStart() { return store->session().video.clips[0].start; }
    Movie movie;
    std::unique_ptr<TimelineCanvas> canvas;
};

} // namespace

TEST_F(LinkedMove, DraggingTheSoundCarriesItsPictureAsOneUndoStep) {
    StudioStore& s = open(100);
    ASSERT_GT(movie.frames, 90'000) << "about two seconds of sound";
    const std::int64_t undo = undoCounts(s).undoCount();
    dragCard(100); // one second at zoom 100
    EXPECT_EQ(soundStart(), 48'000);
    EXPECT_EQ(pictureStart(), 48'000);
    EXPECT_EQ(undoCounts(s).undoCount(), undo + 1);
    EXPECT_EQ(studioStatus(s).status(), "Bild und getrennter Ton magnetisch gemeinsam verschoben.");
    EXPECT_TRUE(s.timelineMove().ids().empty()) << "the move preview ends with the drag";
    s.undo();
    EXPECT_EQ(soundStart(), 0);
    EXPECT_EQ(pictureStart(), 0);

    // With the link switched off the sound moves alone.
    setDetachedAudioLinking(s, false);
    const std::int64_t unlinked = undoCounts(s).undoCount();
    dragCard(50);
    EXPECT_EQ(soundStart(), 24'000);
    EXPECT_EQ(pictureStart(), 0);
    EXPECT_EQ(undoCounts(s).undoCount(), unlinked + 1);
}

TEST_F(LinkedMove, ShiftsBeyondTheTimelineSpanGetTheModelsMessage) {
    StudioStore& s = open(100);
    const std::int64_t limit = PodcastCore::VideoTimeline::maximumTime;
    ASSERT_EQ(limit, 124'416'000'000);
    const Session before = s.session();
    const std::int64_t undo = undoCounts(s).undoCount();
    for (const std::int64_t shift :
         {limit + 1, -(limit + 1), std::int64_t{INT64_MAX / 2}, -(INT64_MAX / 2)}) {
        studioStatus(s).setStatus("");
        EXPECT_TRUE(
            KorvelPodcast::Editing::moveSelectedOrLinked(s, id(5), shift, std::nullopt, std::nullopt));
        EXPECT_EQ(studioStatus(s).status(), "Verschiebung außerhalb der Timeline.") << shift;
        EXPECT_EQ(s.session(), before) << shift;
        EXPECT_EQ(undoCounts(s).undoCount(), undo) << shift;
    }

    // From the card at the lowest zoom: a drag far beyond the span is refused too, nothing changes.
    timelineState(s).setZoom(0.5);
    dragCard(limit / 48'000 * 0.5 + 1'000);
    // The position is held at the span's end; the picture then breaks the model's rules.
    EXPECT_EQ(studioStatus(s).status(),
              "Videoclip überlappt auf seiner Spur oder überschreitet die Quellreserven.");
    EXPECT_EQ(s.session(), before);
    EXPECT_EQ(undoCounts(s).undoCount(), undo);
}

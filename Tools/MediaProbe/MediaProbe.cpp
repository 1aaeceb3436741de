// media-probe: the media sync run, a camera's sync sound and its original sound import on a session folder,
// from the shell. Prints JSON on stdout; progress goes to stderr.
//
//   media-probe sync ROOT SESSION SOURCES.json REFERENCE [--clap SECONDS] [--group]
//   media-probe camera-pcm ROOT SESSION VIDEO-ASSET OFFSET LENGTH OUT
//   media-probe o-ton ROOT SESSION VIDEO-ASSET
//   media-probe plan ROOT
//   media-probe frame ROOT SECONDS OUT.png
//   media-probe import ROOT FILE…
//   media-probe seed FOLDER FILE…
//   media-probe export ROOT OUT [SETTINGS.json] [--from SECONDS --to SECONDS] [--busy]
//
// ROOT is a session folder for plan and frame (the composed picture plan, one composed frame as PNG).
// SESSION is a session document, SOURCES.json a list of sync sources as the model writes them.
// import takes movies and graphics into the folder session ROOT, each with its camera sound, one clip per
// file at 0 on a track of its own, video on, and saves it; seed does the same into a new folder session
// FOLDER. export writes the session's picture and mix as the app's video export does (the settings as the
// app stores them, the defaults without; --from/--to export that selection; --busy keeps the main thread
// busy at 60 Hz with 10 ms of work per tick while a worker exports).

#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "Base/JSONCoding.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Export/StudioOfflineMixer.hpp"
#include "KorvelPodcast/Media/NativeMediaSync.hpp"
#include "KorvelPodcast/Media/NativeOriginalAudio.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "KorvelPodcast/Video/NativeVideoColor.hpp"
#include "KorvelPodcast/Video/NativeVideoExport.hpp"
#include "PodcastCore/Session/Session.hpp"
#include "PodcastCore/Storage/ProjectFiles.hpp"
#include "PodcastCore/Video/VideoEdits.hpp"

#include <nlohmann/json.hpp>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using PodcastCore::MediaSyncSource;
using PodcastCore::Session;

// Opens in binary mode so the bytes reach the parser unchanged. A path that can't be opened
// throws, which main turns into an error object and exit status 1; an empty file simply gives an
// empty string.
std::string text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Datei nicht lesbar: " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Parses a bare session document, where plan, frame, import and export go through
// ProjectFiles::load on a folder. The text sits in a local declared before the document, so it
// outlives the document while fromJSON walks the tree.
Session session(const std::string& path) {
    const std::string bytes = text(path);
    Base::JSON::TextDocument document(bytes);
    return Session::fromJSON(document.root());
}

// Keeps the order of the JSON array; an empty array gives an empty list.
std::vector<MediaSyncSource> sources(const std::string& path) {
    const std::string bytes = text(path);
    Base::JSON::TextDocument document(bytes);
    std::vector<MediaSyncSource> list;
    for (std::size_t i = 0; i < Base::JSON::arraySize(document.root()); ++i)
        list.push_back(MediaSyncSource::fromJSON(Base::JSON::element(document.root(), i)));
    return list;
}

// Turns an id from the command line into a UUID and throws on text that doesn't parse, so a
// mistyped id ends as an error object that quotes the value and no lookup runs with it.
Base::UUID id(const std::string& value) {
    const auto parsed = Base::UUID::parse(value);
    if (!parsed)
        throw std::runtime_error("Keine UUID: " + value);
    return *parsed;
}

// Writes to stderr so that stdout holds just the JSON result and can be piped into a parser. A
// fraction of 0.5 prints as "0.5000" followed by the status. During export --busy it is handed to
// work that runs on the worker thread, so keep it free of shared state.
void progress(double fraction, const std::string& status) {
    std::fprintf(stderr, "%.4f %s\n", fraction, status.c_str());
}

// Flattens a sync result for printing. Optional values such as position and driftPPM become null
// when absent, so the keys stay in place and a script can tell "no value" from 0. Pauses are
// reported as a count, not as a list.
json plan(const PodcastCore::MediaSyncPlan& plan) {
    json out;
    out["anchors"] = json::array();
    for (const auto& anchor : plan.anchors)
        out["anchors"].push_back(anchor.text());
    out["proposals"] = json::array();
    for (const auto& p : plan.proposals)
        out["proposals"].push_back({{"id", p.id().text()},
                                    {"name", p.source.name},
                                    {"position", p.position ? json(*p.position) : json()},
                                    {"confidence", p.confidence},
                                    {"driftPPM", p.driftPPM},
                                    {"warning", p.warning},
                                    {"requiresReview", p.requiresReview}});
    // Starting from an explicit empty object makes an empty map print as {}; an untouched json
    // value would print as null. The same holds for clapReports below and for the arrays above.
    out["diagnostics"] = json::object();
    for (const auto& [source, message] : plan.diagnostics)
        out["diagnostics"][source.text()] = message;
    out["clapReports"] = json::object();
    for (const auto& [source, report] : plan.clapReports)
        out["clapReports"][source.text()] = {{"offset", report.match.offset},
                                             {"confidence", report.match.confidence},
                                             {"accepted", report.match.accepted},
                                             {"referenceFrame", report.referenceFrame},
                                             {"driftPPM", report.drift ? json(report.drift->ppm) : json()}};
    out["referencePauses"] = plan.referencePauses.size();
    return out;
}

// Prints the matrix as six numbers in the fixed order a, b, c, d, tx, ty. Scripts read them by
// position, so a changed order would alter the meaning without any error.
json affine(const Platform::Media::Affine& m) {
    return json::array({m.a, m.b, m.c, m.d, m.tx, m.ty});
}

// Reduces a composed picture plan to values that can be compared as text: ids, sizes, matrices and
// time ranges, with overlay images given by their size and not their pixels. It renders nothing.
json describe(const KorvelPodcast::NativeVideoPlan& plan) {
    json out;
    const auto& video = plan.instructions;
    // Two plain numbers in braces become a JSON array, here [width, height]. A list of pairs that
    // each begin with a string becomes an object instead, which is how the entries with names are
    // built.
    out["renderSize"] = {video.renderWidth, video.renderHeight};
    out["frameDuration"] = {video.frameDuration.value, video.frameDuration.timescale};
    out["customCompositor"] = video.customCompositor;
    out["end"] = plan.end;
    out["sourceAssets"] = plan.sourceAssets;
    out["blackTrack"] = plan.blackTrack;
    out["blackSize"] = {plan.blackSize.width, plan.blackSize.height};
    // The track number is turned into text because JSON object keys must be strings.
    out["outputs"] = json::object();
    for (const auto& [track, id] : plan.outputs)
        out["outputs"][std::to_string(track)] = id;
    out["transforms"] = json::object();
    for (const auto& [clip, m] : plan.transforms)
        out["transforms"][clip.text()] = affine(m);
    out["overlayImages"] = json::object();
    for (const auto& [asset, image] : plan.overlayImages)
        out["overlayImages"][asset.text()] = {image->width, image->height};
    out["instructions"] = json::array();
    for (const auto& instruction : video.instructions) {
        const auto range = instruction->timeRange();
        // Both times are expressed in units of 1/48000 second, so a start at 2 seconds prints as
        // 96000, whatever timescale the instruction itself uses.
        json item = {{"start", range.start.frames(48000)},
                     {"duration", range.duration.frames(48000)},
                     {"required", instruction->requiredSourceTrackIDs()}};
        // The concrete instruction type decides which further keys appear. An instruction that is
        // neither of the two types still gets an entry, with start, duration and required but no
        // kind, so the list keeps one entry per instruction.
        if (const auto* plain =
                dynamic_cast<const Platform::Media::StandardInstruction*>(instruction.get())) {
            item["kind"] = "standard";
            item["source"] = plain->trackID();
            item["transform"] = affine(plain->transform());
        } else if (const auto* color =
                       dynamic_cast<const KorvelPodcast::ColorVideoInstruction*>(instruction.get())) {
            item["kind"] = "color";
            item["source"] = color->sourceID();
            item["transform"] = affine(color->transform());
            item["overlays"] = color->overlays().size();
            // True as soon as one of balance, geometry or colour is set; the output doesn't say
            // which.
            item["look"] = color->balance() || color->geometry() || color->color();
        }
        out["instructions"].push_back(item);
    }
    return out;
}

// Imports `files` into the folder session `root` and saves it; prints the new assets and clips.
json importInto(const std::string& root, const std::vector<std::string>& files,
                const AutopilotCore::PipelineCancellation& cancel) {
    // The session is loaded once, changed in memory and written once after the last file. If a
    // file in the middle throws, saveInPlace isn't reached and the stored session keeps its
    // previous state.
    Session project = PodcastCore::ProjectFiles::load(root);
    json out = json::array();
    for (const std::string& file : files) {
        PodcastCore::VideoAsset asset = KorvelPodcast::NativeVideo::importFile(file, root, &cancel, progress);
        std::optional<PodcastCore::AudioAsset> sound =
            KorvelPodcast::NativeOriginalAudio::importSound(asset, root, cancel, progress);
        // The link to the sound has to be set before the asset is pushed below, since push_back
        // stores a copy and a later change to the local would not reach the session. A movie
        // without sound, or a still, goes on without the link.
        if (sound) {
            asset.audioAssetID = sound->id;
            project.assets.push_back(*sound);
        }
        project.video.enabled = true;
        project.video.assets.push_back(asset);
        // The first track without clips, a new one when every track holds some.
        std::int64_t track = 0;
        // 0 stands for "none found yet", and the !track test makes the first match win. With
        // tracks 1 and 2 and a clip on 1, the first file gets track 2; once its clip is there, the
        // next file finds no free track and addTrack makes one.
        for (const auto& t : project.video.tracks)
            if (!track && std::none_of(project.video.clips.begin(), project.video.clips.end(),
                                       [&](const auto& c) { return c.trackID == t.id; }))
                track = t.id;
        if (!track)
            track = project.video.addTrack();
        // The clip goes in at position 0. The asset must already be in the session's list, because
        // the clip refers to it and validate runs over the whole session at the end.
        const Base::UUID clip =
            PodcastCore::VideoEdits::insert(asset, 0, PodcastCore::EditMode::slip, track, project.video);
        out.push_back({{"asset", asset.id.text()},
                       {"filename", asset.filename},
                       {"name", asset.name},
                       {"still", asset.isStillImage()},
                       {"width", asset.width},
                       {"height", asset.height},
                       {"duration", asset.duration},
                       {"sound", sound ? json(sound->id.text()) : json()},
                       {"clip", clip.text()},
                       {"track", track}});
    }
    // The order matters: the audio side is brought in line with the new clips first, then the
    // result is validated, and what passed is saved. An exception from either of the first two
    // leaves the stored session as it was.
    project.synchronizeVideoAudio();
    project.validate();
    PodcastCore::ProjectFiles::saveInPlace(project, root);
    return out;
}

// Returns 2 so that callers can write "return usage()". A wrong call can thus be told from a
// failed run, which exits with 1.
int usage() {
    std::cerr << "media-probe sync ROOT SESSION SOURCES.json REFERENCE [--clap SECONDS] [--group]\n"
                 "media-probe camera-pcm ROOT SESSION VIDEO-ASSET OFFSET LENGTH OUT\n"
                 "media-probe o-ton ROOT SESSION VIDEO-ASSET\n"
                 "media-probe plan ROOT\n"
                 "media-probe frame ROOT SECONDS OUT.png\n"
                 "media-probe import ROOT FILE…\n"
                 "media-probe seed FOLDER FILE…\n"
                 "media-probe export ROOT OUT [SETTINGS.json] [--from SECONDS --to SECONDS] [--busy]\n";
    return 2;
}

} // namespace

// Each command is matched by name and argument count together, so a known name with the wrong
// number of arguments falls through to usage at the end. Exceptions from a command end up in the
// one handler below.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    // Passed by reference to the long calls, which require one. Nothing in main triggers it, so a
    // run ends by finishing or by throwing.
    AutopilotCore::PipelineCancellation cancel;
    try {
        if (args[0] == "sync" && args.size() >= 5) {
            std::optional<double> clap;
            bool group = false;
            for (std::size_t i = 5; i < args.size(); ++i) {
                // A --clap without a value fails this test and ends in usage. A value that isn't a
                // number makes stod throw instead, which gives the error object and status 1.
                if (args[i] == "--clap" && i + 1 < args.size())
                    clap = std::stod(args[++i]);
                else if (args[i] == "--group")
                    group = true;
                else
                    return usage();
            }
            const auto result = KorvelPodcast::NativeMediaSync::analyze(session(args[2]), args[1],
                                                                        sources(args[3]), id(args[4]), group,
                                                                        clap, std::nullopt, cancel, progress);
            std::cout << plan(result).dump(2) << "\n";
            return 0;
        }
        if (args[0] == "camera-pcm" && args.size() == 7) {
            // Builds a sync source by hand for one stretch of a video asset. The id is random
            // because the source exists for this call alone and appears in no session.
            MediaSyncSource source;
            source.id = Base::UUID::random();
            source.assetID = id(args[3]);
            source.kind = PodcastCore::MediaSyncKind::video;
            source.offset = std::stoll(args[4]);
            source.length = std::stoll(args[5]);
            KorvelPodcast::NativeMediaSync::cameraPCM(source, session(args[2]), args[1], args[6], cancel,
                                                      std::nullopt);
            // The sample count is worked out from the requested length, one sample per six units
            // rounded up, and isn't read back from the file: 12 gives 2, while 13 gives (13 + 5) /
            // 6 = 3.
            std::cout << json{{"file", args[6]}, {"samples", (source.length + 5) / 6}}.dump(2) << "\n";
            return 0;
        }
        if (args[0] == "plan" && args.size() == 2) {
            const Session project = PodcastCore::ProjectFiles::load(args[1]);
            std::cout << describe(KorvelPodcast::NativeVideo::build(project, args[1])).dump(2) << "\n";
            return 0;
        }
        if (args[0] == "frame" && args.size() == 4) {
            const Session project = PodcastCore::ProjectFiles::load(args[1]);
            const auto plan = KorvelPodcast::NativeVideo::build(project, args[1]);
            // Stays null unless the plan asks for the custom compositor, so a plain plan is
            // rendered without it.
            std::shared_ptr<Platform::Media::Compositor> compositor;
            if (plan.instructions.customCompositor)
                compositor = std::make_shared<KorvelPodcast::VideoColorCompositor>();
            Platform::Media::FrameRenderer renderer(plan.composition, plan.instructions, compositor);
            const double seconds = std::stod(args[2]);
            // Rounds the time to the nearest 1/48000 second: 1.5 becomes 72000 over 48000.
            const auto frame =
                renderer.render({static_cast<std::int64_t>(std::llround(seconds * 48000)), 48000});
            // QImage wraps the frame's pixels without copying them, so frame must outlive image.
            // The stride is passed because a row may be longer than its visible pixels. The
            // conversion below makes a copy of its own without alpha, and the PNG is opaque.
            QImage image(frame.pixels.get(), frame.width, frame.height, static_cast<qsizetype>(frame.stride),
                         QImage::Format_ARGB32_Premultiplied);
            if (!image.convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(args[3]), "PNG"))
                throw std::runtime_error("PNG nicht schreibbar: " + args[3]);
            std::cout << json{{"file", args[3]},
                              {"width", frame.width},
                              {"height", frame.height},
                              {"time", frame.time}}
                             .dump(2)
                      << "\n";
            return 0;
        }
        if ((args[0] == "import" || args[0] == "seed") && args.size() >= 3) {
            const std::vector<std::string> files(args.begin() + 2, args.end());
            const std::string root = std::filesystem::absolute(args[1]).string();
            // seed has to create the folder session first, because importInto starts by loading
            // it. From there both commands take the same path.
            if (args[0] == "seed")
                PodcastCore::ProjectFiles::createFolderSession(Session::podcast(), root);
            std::cout << json{{"root", root}, {"imported", importInto(root, files, cancel)}}.dump(2) << "\n";
            return 0;
        }
        if (args[0] == "export" && args.size() >= 3) {
            const Session project = PodcastCore::ProjectFiles::load(args[1]);
            PodcastCore::VideoExportSettings settings;
            std::optional<PodcastCore::EditRange> selection;
            std::optional<double> from, to;
            bool busy = false;
            for (std::size_t i = 3; i < args.size(); ++i) {
                if (args[i] == "--busy")
                    busy = true;
                else if (args[i] == "--from" && i + 1 < args.size())
                    from = std::stod(args[++i]);
                else if (args[i] == "--to" && i + 1 < args.size())
                    to = std::stod(args[++i]);
                else {
                    // Whatever isn't a known option is read as a settings file, and a second one
                    // replaces the first entirely. This includes a misspelt option, which ends as
                    // an unreadable file and not in usage.
                    const std::string bytes = text(args[i]);
                    Base::JSON::TextDocument document(bytes);
                    settings = PodcastCore::VideoExportSettings::fromJSON(document.root());
                }
            }
            // Both bounds are needed; with just one, selection stays empty and the settings stay
            // as loaded. --from 1.5 --to 4 gives 72000 and 192000, and selectionOnly is then set
            // whatever the settings file says.
            if (from && to) {
                selection = PodcastCore::EditRange(std::llround(*from * 48000), std::llround(*to * 48000));
                settings.selectionOnly = true;
            }
            const auto started = std::chrono::steady_clock::now();
            // Captures main's locals by reference and may run on the worker thread, so the worker
            // must be joined before any of them goes out of scope.
            auto work = [&] {
                KorvelPodcast::NativeVideoExport::run(
                    project, args[1], args[2], settings, selection, cancel, progress,
                    [](const Session& p, const std::string& root, const std::string& out,
                       std::int64_t minimum, const AutopilotCore::PipelineCancellation& c,
                       const KorvelPodcast::NativeVideoExport::Progress& report) {
                        KorvelPodcast::StudioOfflineMixer().render(p, root, out, 2, minimum, c, report);
                    });
            };
            if (!busy) {
                work();
            } else {
                // The app's main thread at its worst: a 60 Hz tick that paints for 10 ms each time.
                std::atomic<bool> done{false};
                // Carries an exception from the worker to the main thread. Escaping the thread
                // function would end the process through std::terminate. It needs no lock, because
                // it is read only after join.
                std::exception_ptr failed;
                std::thread worker([&] {
                    try {
                        work();
                    } catch (...) {
                        failed = std::current_exception();
                    }
                    // Sits after the catch so that it is set on success and on failure alike;
                    // otherwise a failed export would leave the loop below running for good.
                    done = true;
                });
                auto tick = std::chrono::steady_clock::now();
                volatile double sink = 0;
                while (!done) {
                    const auto paintEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
                    while (std::chrono::steady_clock::now() < paintEnd)
                        sink = sink + 1.0;
                    // Advances from the previous tick and not from the current time, so small
                    // delays don't add up. About 10 ms of work leaves some 6.7 ms of sleep; after
                    // a late tick, sleep_until returns at once. Since done is tested once per
                    // tick, the measured time can include roughly one tick of waiting.
                    tick += std::chrono::microseconds(16667);
                    std::this_thread::sleep_until(tick);
                }
                // Joining comes before the rethrow, since destroying a thread that is still
                // joinable terminates the process.
                worker.join();
                if (failed)
                    std::rethrow_exception(failed);
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            std::cout << json{{"file", args[2]}, {"seconds", seconds}}.dump(2) << "\n";
            return 0;
        }
        if (args[0] == "o-ton" && args.size() == 4) {
            const Session project = session(args[2]);
            const auto video = project.video.asset(id(args[3]));
            if (!video)
                throw std::runtime_error("Videoquelle fehlt.");
            const auto asset =
                KorvelPodcast::NativeOriginalAudio::importSound(*video, args[1], cancel, progress);
            // No sound counts as a valid answer, so it prints null and exits with 0. The session
            // itself isn't saved here; the new asset appears in the output alone.
            if (!asset) {
                std::cout << "null\n";
                return 0;
            }
            std::cout << json{{"id", asset->id.text()},
                              {"filename", asset->filename},
                              {"name", asset->name},
                              {"frames", asset->frames},
                              {"channels", asset->channels},
                              {"waveform", asset->waveform.size()},
                              {"originalFile", asset->originalFile ? json(*asset->originalFile) : json()}}
                             .dump(2)
                      << "\n";
            return 0;
        }
    } catch (const std::exception& error) {
        // Errors go to stdout as JSON too, so a script parses one stream and looks for the "error"
        // key.
        std::cout << json{{"error", error.what()}}.dump(2) << "\n";
        return 1;
    }
    return usage();
}

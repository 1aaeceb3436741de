// The video import against its peers, in one run: the movie copy against cp (4 GB, or less where the disk
// is short: BRISOLETTE_IMPORT_BYTES), the posters of 32 long-GOP 4K movies against a loop of ffmpeg single
// frame grabs, and a 16,384 × 4,096 PNG import against ImageMagick's convert, each with its peak memory
// (the child's maximum resident size). Fixtures live in the temporary folder and are removed at the end.

#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "KorvelPodcast/Video/NativeVideo.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"

#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace KorvelPodcast;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps two runs at the same time from sharing, or deleting, each
// other's files.
const fs::path folder = fs::temp_directory_path() / ("video-import-bench-" + std::to_string(::getpid()));

// Runs at the normal exit of the parent process. The children that measured() forks leave through
// _exit, which skips static destructors; otherwise the first child to finish would delete the
// fixtures.
struct Cleanup {
    ~Cleanup() { fs::remove_all(folder); }
} cleanup;

int shell(const std::string& line) {
    return std::system((line + " >/dev/null 2>&1").c_str());
}

// Runs `body` in a child; seconds taken and the child's peak resident size in MiB.
std::pair<double, double> measured(const std::function<int()>& body) {
    // A child process for each run, because the peak resident size only ever grows within a
    // process: measured in place, a later run would show the peak of an earlier one. `body`
    // returns 0 for success, and whatever it changes in memory is lost to the parent.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal counts as failed, just like one with a non-zero exit code. The
    // negative time is the mark that report() looks for.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, 0};
    // Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. The usage from wait4 also takes in
    // processes the child has waited for, which is how cp, ffmpeg and convert get counted: the
    // value is the largest single process, not a sum.
    return {seconds, usage.ru_maxrss / 1024.0};
}

// Turns one measured run into one iteration. A `bytes` of 0 leaves out the throughput; 4e9 bytes
// in 2 s give 2,000 MB/s. The counters are assigned, not added up, so those of the last iteration
// remain.
void report(benchmark::State& state, const std::pair<double, double>& run, double bytes = 0) {
    if (run.first < 0) {
        state.SkipWithError("run failed");
        return;
    }
    state.SetIterationTime(run.first);
    state.counters["peak MiB"] = run.second;
    if (bytes > 0)
        state.counters["MB/s"] = bytes / run.first / 1e6;
}

// ---- movie copy ----

const fs::path& bigMovie() {
    static fs::path made;
    // An empty path means not made yet. Later calls return the same file, so the import and cp
    // read identical bytes.
    if (!made.empty())
        return made;
    fs::create_directories(folder / "src");
    made = folder / "src/camera.mov";
    std::uint64_t bytes = 4'000'000'000ull;
    if (const char* wanted = std::getenv("BRISOLETTE_IMPORT_BYTES"))
        bytes = std::strtoull(wanted, nullptr, 10);
    struct statvfs disk {};
    // At most a third of the free space, which leaves room for the copy next to the source. With 9
    // GB free the movie has 3 GB, even if the environment variable asks for more.
    if (::statvfs(folder.c_str(), &disk) == 0)
        bytes = std::min<std::uint64_t>(bytes, disk.f_bavail * disk.f_frsize / 3);
    // A short real movie comes first, so the file can be opened as one. With faststart its index
    // stands ahead of the media data.
    shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset "
          "ultrafast -movflags +faststart -f mov '" +
          made.string() + "'");
    // The rest is a free box of pseudo-random bytes (no holes for a copy to skip).
    std::ofstream out(made, std::ios::binary | std::ios::app);
    const std::uint64_t have = fs::file_size(made);
    // Never less than 16 bytes, so the box always holds its 8-byte header and some content, and
    // `box - 8` below cannot wrap round.
    const std::uint64_t padding = bytes > have + 16 ? bytes - have : 16;
    // The box's size field has 32 bits, so the padding stops at 4,294,967,295 bytes.
    const std::uint64_t box = std::min<std::uint64_t>(padding, 0xFFFFFFFFull);
    std::vector<char> chunk(1 << 22);
    // The fixed start value makes the filling the same in every run. The one 4 MiB chunk is
    // written over and over.
    std::uint64_t x = 88172645463325252ull;
    for (auto& c : chunk) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
    }
    // The size stands first, highest byte first, and counts the header too: a box of 16 has the
    // bytes 0, 0, 0, 16, then the type, then 8 bytes of content.
    const char header[8] = {char(box >> 24), char(box >> 16), char(box >> 8), char(box), 'f', 'r', 'e', 'e'};
    out.write(header, 8);
    for (std::uint64_t left = box - 8; left > 0;) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(left, chunk.size()));
        out.write(chunk.data(), std::streamsize(n));
        left -= n;
    }
    return made;
}

void movieCopy(benchmark::State& state) {
    const fs::path& movie = bigMovie();
    const double bytes = double(fs::file_size(movie));
    for (auto _ : state) {
        // Removed after every run, so each import starts without a session folder. The removal
        // lies outside measured() and is not timed.
        const fs::path root = folder / "session";
        report(state, measured([&] {
                   NativeVideo::importFile(movie, root, nullptr, {});
                   return 0;
               }),
               bytes);
        fs::remove_all(root);
    }
    state.counters["GB"] = bytes / 1e9;
}

void cpPeer(benchmark::State& state) {
    const fs::path& movie = bigMovie();
    const double bytes = double(fs::file_size(movie));
    for (auto _ : state) {
        const fs::path copy = folder / "copy.mov";
        // cp, then sync of the copy, as the import's own flush.
        report(state, measured([&] {
                   // The shell's status is reduced to 0 or 1 because measured() passes it on as an
                   // exit code, which keeps only the low 8 bits: a raw status of 256 would look
                   // like success.
                   return std::system(("cp '" + movie.string() + "' '" + copy.string() + "' && sync '" +
                                       copy.string() + "'")
                                          .c_str()) == 0
                              ? 0
                              : 1;
               }),
               bytes);
        fs::remove(copy);
    }
    state.counters["GB"] = bytes / 1e9;
}

// ---- posters ----

constexpr int posterMovies = 32;

// Builds the files and the timeline on the first call and returns a copy. Both poster benchmarks
// call it ahead of their loops, so the encoding is not measured.
PodcastCore::VideoTimeline posterTimeline() {
    static PodcastCore::VideoTimeline timeline;
    if (!timeline.assets.empty())
        return timeline;
    fs::create_directories(folder / "posters/Video");
    const fs::path first = folder / "posters/Video/m0.mov";
    // Long GOP: one keyframe for the whole 4 s, B-frames on.
    shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=3840x2160:rate=25:duration=4 -c:v libx264 -preset "
          "ultrafast -g 250 -bf 2 -pix_fmt yuv420p '" +
          first.string() + "'");
    // One movie is encoded and the other 31 names are hard links to it, so they take no more disk
    // space. The clips follow each other without a gap, one second each: clip i starts at i ×
    // 48,000 and shows the first second of its own movie.
    for (int i = 0; i < posterMovies; ++i) {
        const std::string name = "m" + std::to_string(i) + ".mov";
        if (i > 0)
            fs::create_hard_link(first, folder / "posters/Video" / name);
        auto asset =
            PodcastCore::VideoAsset::make(Base::UUID::random(), name, name, 4 * 48000, 1, 3840, 2160, 25);
        timeline.assets.push_back(asset);
        timeline.clips.push_back(
            PodcastCore::VideoClip::make(Base::UUID::random(), asset.id, name, i * 48000, 0, 48000, 1));
    }
    return timeline;
}

void posters(benchmark::State& state) {
    const auto timeline = posterTimeline();
    for (auto _ : state)
        report(state, measured([&] {
                   return NativeVideo::posters(timeline, (folder / "posters").string()).size() == posterMovies
                              ? 0
                              : 1;
               }));
}

void ffmpegPosters(benchmark::State& state) {
    const auto timeline = posterTimeline();
    for (auto _ : state)
        report(state, measured([&] {
                   // 32 movies with six grabs each make 192 separate ffmpeg runs. Each overwrites
                   // the same poster.png, and the first failure ends the run.
                   for (const auto& asset : timeline.assets)
                       for (int i = 0; i < 6; ++i) {
                           // Six even steps through the movie, in seconds. For 192,000 frames i =
                           // 0 gives 0, i = 1 about 0.67 and i = 5 about 3.33, so no grab falls on
                           // the end. As there is one keyframe, ffmpeg has to decode from the
                           // start up to each of these times.
                           const double t = double(i) * double(asset.duration - 1) / 6 / 48000;
                           if (shell("ffmpeg -v error -y -ss " + std::to_string(t) + " -i '" +
                                     (folder / "posters/Video" / asset.filename).string() +
                                     "' -frames:v 1 -vf scale=192:108 '" + (folder / "poster.png").string() +
                                     "'") != 0)
                               return 1;
                       }
                   return 0;
               }));
}

// ---- graphic ----

const fs::path& banner() {
    static fs::path made;
    if (!made.empty())
        return made;
    fs::create_directories(folder / "src");
    made = folder / "src/banner.png";
    // Four bytes per pixel, so 16,384 × 4,096 pixels take 256 MiB. The cast to QRgb below relies
    // on this 32-bit format.
    QImage image(16384, 4096, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Colour and alpha change from pixel to pixel. For x = 100, y = 50 the red is 700 & 255 =
        // 188, the green 150, the blue 100 ^ 50 = 86 and the alpha 128 + 150 % 128 = 150. The
        // alpha stays between 128 and 255, so no pixel is fully transparent.
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgba(x * 7 & 255, y * 3 & 255, (x ^ y) & 255, 128 + (x + y) % 128);
    }
    image.save(QString::fromStdString(made.string()), "png");
    return made;
}

void graphicImport(benchmark::State& state) {
    const fs::path& png = banner();
    for (auto _ : state) {
        const fs::path root = folder / "graphic";
        report(state, measured([&] {
                   NativeGraphicImport::run(png, root, nullptr, {});
                   return 0;
               }));
        fs::remove_all(root);
    }
}

void convertPeer(benchmark::State& state) {
    const fs::path& png = banner();
    // Debian's ImageMagick policy stops at 16,000 pixels a side and 256 MiB; this run lifts both.
    {
        // banner() has already created the folder this goes into. The stream closes at the end of
        // the block, so the policy is fully on disk before the first convert reads it.
        std::ofstream policy(folder / "policy.xml");
        policy << "<policymap>\n"
                  "  <policy domain=\"resource\" name=\"width\" value=\"32KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"height\" value=\"32KP\"/>\n"
                  "  <policy domain=\"resource\" name=\"memory\" value=\"2GiB\"/>\n"
                  "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                  "</policymap>\n";
    }
    for (auto _ : state) {
        const fs::path out = folder / "converted.png";
        report(state, measured([&] {
                   // The variable is set for this one command only and points ImageMagick to the
                   // folder with the policy written above.
                   return shell("MAGICK_CONFIGURE_PATH='" + folder.string() + "' convert '" + png.string() +
                                "' '" + out.string() + "'") == 0
                              ? 0
                              : 1;
               }));
        fs::remove(out);
    }
}

} // namespace

// The work happens in child processes, so the times come from measured() through SetIterationTime.
// The fixed counts keep the library from repeating such long runs as often as it sees fit.
BENCHMARK(movieCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(cpPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(posters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ffmpegPosters)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(graphicImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(convertPeer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

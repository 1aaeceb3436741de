#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"

#include "Base/FileIO.hpp"
#include "Base/Tasks.hpp"
#include "KorvelPodcast/Engine/AudioFileDecoder.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KorvelPodcast::NativeDeliveryVerifier {

namespace {

using AudioFileDecoder::PlatformFailure;
using AudioFileDecoder::posixFailure;
using AudioFileDecoder::shortBuffer;
using PodcastCore::PodcastError;
constexpr const char* unsupportedLayout = AudioFileDecoder::unsupportedFormat;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::int64_t scaled(std::int64_t frame, std::int64_t to, int from) {
    return static_cast<std::int64_t>(
        std::llround(static_cast<double>(frame) * static_cast<double>(to) / from));
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::function<void()>& afterMeasurementHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setAfterMeasurementHookForTesting(std::function<void()> hook) {
    afterMeasurementHook() = std::move(hook);
}

PodcastCore::DeliveryReport verify(const std::string& file,
                                   const AudioFileSupport::DeliveryExpectations& expected,
                                   const Base::Bytes& reference,
                                   const AutopilotCore::PipelineCancellation& cancel,
                                   const std::optional<std::string>& formatName) {
    const std::string name = formatName ? *formatName : Base::FileIO::lastComponent(file);
    std::int64_t decoded = 0;
    std::string phase = "Prüfauftrag";
    try {
        cancel.check();
        if (expected.rate < 8000 || expected.rate > 192000 ||
            (expected.channels != 1 && expected.channels != 2))
            throw PodcastError("Ungültiges erwartetes Audioformat.");

        phase = "Dateieigenschaften";
        // Looked at without following a link, so a FIFO or a device is never opened.
        struct stat before {};
        if (::lstat(file.c_str(), &before) != 0)
            throw posixFailure(errno);
        if (!S_ISREG(before.st_mode))
            throw PodcastError("Exportdatei ist keine reguläre Datei.");

        phase = "Datei öffnen";
        Descriptor fd;
        fd.fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd.fd < 0)
            throw posixFailure(errno);
        struct stat opened {};
        if (::fstat(fd.fd, &opened) != 0)
            throw posixFailure(errno);
        if (!S_ISREG(opened.st_mode) || !sameFile(before, opened))
            throw PodcastError("Exportdatei wurde während der Prüfung verändert.");
        std::unique_ptr<AudioFileDecoder::Source> source = AudioFileDecoder::open(fd.fd, file);

        phase = "Dateiformat lesen";
        source->readFormat(fd.fd);
        const double r = source->rate;
        const std::int64_t rounded = std::isfinite(r) ? static_cast<std::int64_t>(std::llround(r)) : 0;
        if (!std::isfinite(r) || rounded < 8000 || rounded > 192000 ||
            std::fabs(r - static_cast<double>(rounded)) >= 0.01 ||
            (source->channels != 1 && source->channels != 2))
            throw PodcastError(unsupportedLayout);
        const int rate = static_cast<int>(rounded);

        phase = "PCM-Decoder konfigurieren";
        source->configure();
        // Order and duplicates stay as the caller gave them; the analysis drops edges at or before 0.
        std::vector<std::int64_t> edges;
        edges.reserve(expected.editEdges.size());
        for (std::int64_t edge : expected.editEdges)
            edges.push_back(scaled(edge, rate, expected.rate));

        phase = "Audio decodieren";
        auto analysis = AudioFileSupport::DeliveryAnalysis::decode(
            rate, source->channels, edges, blockFrames, [&] { cancel.check(); },
            [&](float* buffer, std::int64_t capacity) {
                const std::int64_t n = source->read(buffer, capacity);
                if (n < 0 || n > capacity)
                    throw PodcastError(shortBuffer);
                // The container promised more frames than the decoder found: the file was cut.
                if (n == 0 && source->declaredFrames && decoded < *source->declaredFrames)
                    throw PodcastError(shortBuffer);
                decoded += n;
                return n;
            });
        cancel.check();

        phase = "Messung und Dateifingerprint";
        PodcastCore::DeliveryReport report = analysis->finish(file, expected, reference, cancel.handle());
        if (afterMeasurementHook())
            afterMeasurementHook()();
        struct stat after {};
        if (::lstat(file.c_str(), &after) != 0)
            throw posixFailure(errno);
        if (!sameFile(before, after) || report.fileBytes != before.st_size)
            throw PodcastError("Exportdatei wurde während der Prüfung verändert.");
        source.reset();
        return report;
    } catch (const Base::CancellationError&) {
        throw;
    } catch (const PlatformFailure& failure) {
        throw PodcastError("Exportkontrolle · " + name + " · " + phase + " bei " + std::to_string(decoded) +
                           " decodierten Frames: " + failure.reason);
    } catch (const std::exception& error) {
        throw PodcastError("Exportkontrolle · " + name + " · " + phase + " bei " + std::to_string(decoded) +
                           " decodierten Frames: " + error.what());
    }
}

} // namespace KorvelPodcast::NativeDeliveryVerifier

/*
 * Answers device lists, channel counts and identifiers from a snapshot taken at first use, and
 * asks the platform layer at each call for the default device and the buffer size. Ids are the
 * platform's, with 0 standing for the system default where an id is resolved.
 */
#include "KorvelPodcast/Engine/AudioDevices.hpp"

#include "Platform/Audio/AudioDevices.hpp"
#include "PodcastCore/PodcastError.hpp"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace KorvelPodcast::AudioDevices {

namespace A = Platform::Audio::AudioDevices;
using PodcastCore::PodcastError;

namespace {

// The same devices twice: devices is sorted for display, while infos keeps the platform's order
// and fields for lookups by id.
struct Snapshot {
    std::vector<AudioDevice> devices;
    std::vector<Platform::Audio::AudioDeviceInfo> infos;
};

const Snapshot& snapshot() {
    // Initialising a local static is thread-safe: callers that arrive during the first read wait
    // for it, and later ones read constant data without a lock.
    static const Snapshot taken = [] {
        Snapshot s;
        s.infos = A::all();
        // The substitute name goes only into the displayed list; infos keeps the empty name, and
        // uid is built from that.
        for (const auto& info : s.infos)
            s.devices.push_back({info.id, info.name.empty() ? std::string("Audiointerface") : info.name,
                                 info.inputChannels, info.outputChannels});
        QCollator collator(QLocale(QLocale::German, QLocale::Germany));
        // Puts "Mikro 2" before "Mikro 10", where plain text order would reverse them. Names that
        // compare equal stay in the platform's order.
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(s.devices.begin(), s.devices.end(), [&](const AudioDevice& a, const AudioDevice& b) {
            return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
        });
        return s;
    }();
    return taken;
}

const Platform::Audio::AudioDeviceInfo* infoOf(std::uint32_t id) {
    for (const auto& info : snapshot().infos)
        if (info.id == id)
            return &info;
    return nullptr;
}

// Only 0 asks for the default. The platform answers with an index from 0, or a negative value for
// none, and ids start one higher so that 0 stays free: index 0 becomes id 1.
std::uint32_t resolve(std::uint32_t id, Platform::Audio::Scope scope, const char* noDefault) {
    if (id != 0)
        return id;
    const int index = A::select(0, scope);
    if (index < 0)
        throw PodcastError(noDefault);
    return static_cast<std::uint32_t>(index) + 1;
}

} // namespace

std::vector<AudioDevice> all() {
    return snapshot().devices;
}

std::uint32_t resolveInput(std::uint32_t id) {
    return resolve(id, Platform::Audio::Scope::input, "Kein Standard-Audioeingang verfügbar.");
}

std::uint32_t resolveOutput(std::uint32_t id) {
    return resolve(id, Platform::Audio::Scope::output, "Kein Standard-Audioausgang verfügbar.");
}

std::int64_t channelCount(std::uint32_t id, Scope scope) {
    const auto* info = infoOf(id);
    if (info == nullptr)
        return 0;
    return scope == Scope::input ? info->inputChannels : info->outputChannels;
}

std::string uid(std::uint32_t id) {
    const auto* info = infoOf(id);
    return info == nullptr ? std::string() : info->hostAPI + "/" + info->name;
}

std::optional<std::uint32_t> bufferFrameSize(std::uint32_t id) {
    const auto frames = A::preferences(id).bufferFrames;
    if (!frames || *frames < 1 || *frames > 65'536)
        return std::nullopt;
    return frames;
}

std::string selectionFailure(std::int64_t status) {
    return "Audiointerface konnte nicht gewählt werden (Audiosystem " + std::to_string(status) + ").";
}

} // namespace KorvelPodcast::AudioDevices

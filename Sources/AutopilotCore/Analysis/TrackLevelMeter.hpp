#pragma once

// Block levels of the clips of some tracks, read straight from the mapped media (no mix, fades, fader or
// plug-ins): per track one row of dB values relative to full scale plus the clip gain, -200 where no clip
// plays.
//
// The filler, pause and silence analyses and the acoustic check map media only through TrackLevelMeter::Sources
// (file names checked, each asset mapped once per analysis, with MAP_POPULATE). It sums the squares of each stretch
// itself with several partial sums (the engine's region meter is one serial sum, built for AVX2 and AVX-512 as well,
// the same sums lane by lane) and hands only stretches holding non-finite samples to ZBMeasureCutRegion. A clip's
// blocks are measured side by side in long runs (PodcastDSP::sideBySide), and a recording's offset sums its
// one-second pieces side by side, each piece's sum in frame order: the rows are the one-thread rows to the bit
// (TrackLevelMeter.LongClipsMeasuredSideBySideEqualOnePass).
//
// withoutDC measures each channel after a DC blocker; the filler analysis uses it, so a recording's DC offset does
// not hide its quiet, while the pause and silence analyses keep the plain level that silence detectors such as
// ffmpeg's measure.

#include "AutopilotCore/DSPBridge/FloatAudio.hpp"
#include "AutopilotCore/DSPBridge/PipelineCancellation.hpp"
#include "PodcastCore/Session/Session.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AutopilotCore {

struct TrackLevelMeter {
    // The mapped media of one analysis, each asset mapped at most once. One thread only.
    class Sources final {
      public:
        Sources(PodcastCore::Session session, std::filesystem::path root)
            : session_(std::move(session)), root_(std::move(root)) {}

        // Throws "Analysequelle fehlt." for an unknown asset or an unsafe file name, the FloatAudio errors,
        // and "Analysequelle hat eine unerwartete Länge." when the file's frames differ from the asset's.
        const FloatAudio& audio(const Base::UUID& assetID);
        // The recording's DC offset per channel (the right one 0 for mono), measured once.
        const std::array<double, 2>& offset(const Base::UUID& assetID);

      private:
        PodcastCore::Session session_;
        std::filesystem::path root_;
        std::map<Base::UUID, std::unique_ptr<FloatAudio>> mapped_;
        std::map<Base::UUID, std::array<double, 2>> offsets_;
    };

    // One row per track of ceil((end - origin) / block) levels. `failure` is the message for a piece the
    // engine cannot measure; `progress` gets the measured fraction in steps of at least 0.02. `withoutDC`
    // measures each channel about the recording's DC offset, so that the offset does not read as sound.
    static std::vector<std::vector<float>> measure(const std::vector<PodcastCore::Track>& tracks,
                                                   std::int64_t origin, std::int64_t end, std::int64_t block,
                                                   Sources& sources, const PipelineCancellation& cancel,
                                                   const std::string& failure,
                                                   const std::function<void(double)>& progress,
                                                   bool withoutDC = false);

    // The quiet test of a cut edge at source frame `frame` of a file, as the engine's quiet boundary
    // measures it (RMS of the 144 frames either side, peak of the frames before and at it, the loudest
    // channel), about the recording's DC offset.
    struct Edge {
        double rmsDB = -200;
        double peakDB = -200;
        std::uint64_t invalidSamples = 0;
    };
    static Edge edge(const FloatAudio& audio, const std::array<double, 2>& offset, std::int64_t frame);
};

} // namespace AutopilotCore

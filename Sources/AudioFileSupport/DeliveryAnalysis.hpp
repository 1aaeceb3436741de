#pragma once

// Measures a decoded export against what the export was asked to produce and builds its delivery report.
// The caller decodes; this feeds the engine's delivery quality meter and turns its summary and events
// into findings with German messages.

#include "Base/Base64.hpp"
#include "PodcastCore/Review/DeliveryReport.hpp"
#include "PodcastDSP/Cancellation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ZBQualityMeter;

namespace AudioFileSupport {

struct DeliveryExpectations {
    std::int64_t frames = 0;
    int rate = 0;
    int channels = 0;
    std::optional<double> targetLUFS;
    double ceilingDBTP = 0;
    std::int64_t durationTolerance = 0;
    std::vector<std::int64_t> editEdges;
    bool operator==(const DeliveryExpectations&) const = default;
};

class DeliveryAnalysis {
  public:
    // Throws "Ungültiges Export-Prüfformat." or "Export-Prüfmeter konnte nicht vorbereitet werden.".
    DeliveryAnalysis(int rate, int channels, const std::vector<std::int64_t>& editEdges);
    ~DeliveryAnalysis();
    DeliveryAnalysis(const DeliveryAnalysis&) = delete;
    DeliveryAnalysis& operator=(const DeliveryAnalysis&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }

    // Feeds `frames` interleaved frames (1 ... 1,048,576).
    void push(const float* samples, std::int64_t frames);

    // Returns the frames it wrote into the buffer (capacity in frames); 0 ends the stream.
    using Reader = std::function<std::int64_t(float* buffer, std::int64_t capacity)>;
    // Creates an analysis and feeds it from `read` until the end. Errors of the callbacks pass through.
    static std::unique_ptr<DeliveryAnalysis>
    decode(int rate, int channels, const std::vector<std::int64_t>& editEdges, std::int64_t bufferFrames,
           const std::function<void()>& checkCancellation, const Reader& read);

    // Once: closes the meter, makes the findings, fingerprints the file and returns the report.
    PodcastCore::DeliveryReport finish(const std::string& file, const DeliveryExpectations& expected,
                                       const Base::Bytes& audioReference, const ZBCancellation* cancel);

    // SHA-256 of the file as 64 lower-case hexadecimal digits.
    static std::string sha256(const std::string& file, const ZBCancellation* cancel);

  private:
    ZBQualityMeter* handle_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    bool finished_ = false;
};

} // namespace AudioFileSupport

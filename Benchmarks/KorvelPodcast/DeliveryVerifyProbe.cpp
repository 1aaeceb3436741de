// One delivered file verified as the export does it (decode, loudness and findings, SHA-256, the second
// look at the file), for runs under a paired whole-process timer against `sox FILE -n stat` plus `sha256sum FILE`:
//     delivery-verify-probe FILE RATE CHANNELS FRAMES [TOLERANCE]
// Prints the measurement, the findings' count and the digest.

#include "KorvelPodcast/Export/NativeDeliveryVerifier.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: delivery-verify-probe FILE RATE CHANNELS FRAMES [TOLERANCE]\n");
        return 2;
    }
    try {
        AudioFileSupport::DeliveryExpectations expected;
        expected.rate = std::stoi(argv[2]);
        expected.channels = std::stoi(argv[3]);
        expected.frames = std::stoll(argv[4]);
        expected.durationTolerance = argc == 6 ? std::stoll(argv[5]) : 0;
        expected.ceilingDBTP = -1;
        AutopilotCore::PipelineCancellation cancel;
        const auto report = KorvelPodcast::NativeDeliveryVerifier::verify(
            argv[1], expected, Base::Bytes(32, 0), cancel, std::nullopt);
        std::printf("%.2f LUFS %.2f dBTP %lld frames %zu findings %s\n", report.measurement.integratedLUFS,
                    report.measurement.truePeakDBTP, static_cast<long long>(report.decodedFrames),
                    report.findings.size(), report.fileSHA256.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

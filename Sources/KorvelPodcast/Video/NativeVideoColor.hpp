#pragma once

// The colour compositor of the video engine: the instruction record of a stretch that needs image work, the
// graphic layer record, the picture chain (white balance, exposure and colour, placement, crop, scale,
// position, rotation, corner distortion, background, graphics) and the one-frame white balance estimate.
// The per-pixel filters of one look become one colour table; the geometry is one inverse-mapped pass.
//
// VideoColorCompositor runs one serial thread "studio.video.white-balance" per instance (a request queued before a
// cancellation, or rendered across one, finishes cancelled); each ColorVideoInstruction builds its look's tables
// once.
//
// The maths, on sRGB-encoded colour in 0 … 1: white balance in linear light, a sampled white dividing each channel
// by its decoded white; temperature and tint adapt the white of (T, tint) to D65 with the Bradford matrix in linear
// sRGB, that white being the Planckian point of T (Kim et al. splines) moved along the locus normal towards green by
// tint in CIE xy, the model shifted so that (6500, 0) is exactly D65. Exposure × 2^EV in linear light; then
// saturation around the Rec. 709 luma, brightness, contrast around 0.5, and a shadows and highlights curve on the
// luma, channels scaled by L'/L. Non-finite parameters act as neutral (a NaN keeps the filters "not neutral");
// non-finite geometry fields are defaults, scale 0 draws black, a degenerate corner quad warps to background.
//
// The estimate (fromNeutral) is grey world in linear light over opaque pixels that are neither clipped nor near
// black (too few leave it neutral), xy inverted by Newton's method in (mired, tint) within the sliders' limits;
// movies decode the nearest picture at a small size; stills fail with "Grafik nicht lesbar." for now.

#include "Platform/Media/Composition.hpp"
#include "PodcastCore/Video/VideoLook.hpp"
#include "PodcastCore/Video/VideoTimeline.hpp"
#include "PodcastCore/Video/WhiteBalance.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace KorvelPodcast {

struct VideoOverlayLayer {
    std::shared_ptr<const Platform::Media::VideoFrame> image;
    Platform::Media::Affine transform; // fit of the graphic, layer coordinates
    PodcastCore::VideoTrack track;     // its look applies to the graphic
};

class ColorVideoInstruction final : public Platform::Media::CompositionInstruction {
  public:
    ColorVideoInstruction(Platform::Media::MediaTimeRange range, std::int32_t source,
                          Platform::Media::Affine transform,
                          std::optional<PodcastCore::VideoWhiteBalance> balance,
                          std::optional<PodcastCore::VideoTransform> geometry,
                          std::optional<PodcastCore::VideoColorCorrection> color,
                          std::vector<VideoOverlayLayer> overlays, std::vector<std::int32_t> warmSources);

    Platform::Media::MediaTimeRange timeRange() const override { return timeRange_; }
    std::vector<std::int32_t> requiredSourceTrackIDs() const override { return required_; }

    const std::vector<VideoOverlayLayer>& overlays() const { return overlays_; }
    std::int32_t sourceID() const { return sourceID_; }
    const Platform::Media::Affine& transform() const { return transform_; }
    const std::optional<PodcastCore::VideoWhiteBalance>& balance() const { return balance_; }
    const std::optional<PodcastCore::VideoTransform>& geometry() const { return geometry_; }
    const std::optional<PodcastCore::VideoColorCorrection>& color() const { return color_; }
    // The source's look as one table (none when neutral), and each overlay's.
    const Platform::Media::ColorLUT* table() const { return table_.get(); }
    const Platform::Media::ColorLUT* overlayTable(std::size_t index) const {
        return overlayTables_[index].get();
    }

  private:
    std::vector<VideoOverlayLayer> overlays_;
    Platform::Media::MediaTimeRange timeRange_;
    std::vector<std::int32_t> required_;
    std::int32_t sourceID_;
    Platform::Media::Affine transform_;
    std::optional<PodcastCore::VideoWhiteBalance> balance_;
    std::optional<PodcastCore::VideoTransform> geometry_;
    std::optional<PodcastCore::VideoColorCorrection> color_;
    std::shared_ptr<const Platform::Media::ColorLUT> table_;
    std::vector<std::shared_ptr<const Platform::Media::ColorLUT>> overlayTables_;
};

class VideoColorCompositor final : public Platform::Media::Compositor {
  public:
    static constexpr const char* queueLabel = "studio.video.white-balance";

    VideoColorCompositor();
    ~VideoColorCompositor() override;

    void startRequest(std::shared_ptr<Platform::Media::CompositionRequest> request) override;
    void cancelAllPendingRequests() override;
    // Runs work on the compositor's serial thread after everything queued before it.
    void post(std::function<void()> work);
    std::uint64_t generation() const;

    // ---- the chain, pure and callable from any thread ----

    // One colour (sRGB-encoded, 0 … 1) through white balance, exposure and colour; non-finite parameters
    // act as neutral.
    static void look(float rgb[3], const std::optional<PodcastCore::VideoWhiteBalance>& balance,
                     const std::optional<PodcastCore::VideoColorCorrection>& color);
    // Whether the balance changes anything (enabled and not neutral, or a sampled white).
    static bool balances(const std::optional<PodcastCore::VideoWhiteBalance>& balance);
    // Whether the colour correction applies its filters (any value not neutral; NaN counts as different).
    static bool corrects(const std::optional<PodcastCore::VideoColorCorrection>& color);
    // The look as a table, or none when both parts are neutral.
    static std::shared_ptr<const Platform::Media::ColorLUT>
    table(const std::optional<PodcastCore::VideoWhiteBalance>& balance,
          const std::optional<PodcastCore::VideoColorCorrection>& color);
    // The white balance alone on a picture.
    static Platform::Media::VideoFrame correct(const Platform::Media::VideoFrame& image,
                                               const std::optional<PodcastCore::VideoWhiteBalance>& balance);
    // The finished canvas picture of one source on a canvas of width × height (black, or clear when
    // transparent). `table` may carry the look already built; else it is built here.
    static Platform::Media::VideoFrame image(const Platform::Media::VideoFrame& source,
                                             const Platform::Media::Affine& transform,
                                             const std::optional<PodcastCore::VideoWhiteBalance>& balance,
                                             const std::optional<PodcastCore::VideoTransform>& geometry,
                                             const std::optional<PodcastCore::VideoColorCorrection>& color,
                                             int width, int height, bool transparent,
                                             const Platform::Media::ColorLUT* table = nullptr);
    // The overlays in order over `base` (later on top), each with its track's look.
    static void composite(const std::vector<VideoOverlayLayer>& overlays, Platform::Media::VideoFrame& base,
                          const std::vector<const Platform::Media::ColorLUT*>& tables = {});

  private:
    void loop();
    mutable std::mutex lock_;
    std::uint64_t generation_ = 0;
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<std::function<void()>> work_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace NativeWhiteBalance {

// A suggested balance from the picture at `offset` (samples) of the asset's file in `<root>/Video/`; for a
// still graphic, from its 640-pixel preview.
PodcastCore::VideoWhiteBalance estimate(const PodcastCore::VideoAsset& asset, std::int64_t offset,
                                        const std::string& root);
// Grey world over the unclipped pixels, inverted through the temperature and tint model.
PodcastCore::VideoWhiteBalance estimate(const Platform::Media::VideoFrame& image);
// A proposed neutral (temperature, tint) as a balance: limited to 2000 … 12000 K and −100 … 100; a
// non-finite proposal gives the neutral balance.
PodcastCore::VideoWhiteBalance fromNeutral(double temperature, double tint);

} // namespace NativeWhiteBalance

} // namespace KorvelPodcast

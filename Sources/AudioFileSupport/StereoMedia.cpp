/*
 * Turns one two-channel file of the media folder into two mono files with fresh UUID names and
 * describes them as assets. The files are written first, then the folder is synced, and only then
 * are the asset records built, so the caller receives names that are already on the disk. A failed
 * sync removes both halves again and is reported as a PodcastError.
 */
#include "AudioFileSupport/StereoMedia.hpp"

#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "PodcastDSP/StereoSplit.h"

namespace AudioFileSupport::StereoMedia {

PodcastCore::StereoImportFiles split(const PodcastCore::AudioAsset& asset, const std::string& root) {
    // The filename must be exactly the asset's id plus .f32, so the path built below stays a plain
    // name inside the media folder.
    if (asset.channels != 2 || asset.frames <= 0 || asset.filename != asset.id.text() + ".f32")
        throw PodcastCore::PodcastError("Nur gültige Stereoquellen können aufgeteilt werden.");
    const std::string media = PodcastCore::SessionPaths::media(root);
    const Base::UUID leftID = Base::UUID::random();
    const Base::UUID rightID = Base::UUID::random();
    const std::string leftName = leftID.text() + ".f32";
    const std::string rightName = rightID.text() + ".f32";
    using PodcastCore::SessionPaths::join;
    const int32_t status =
        ZBSplitStereoFile(join(media, asset.filename).c_str(), join(media, leftName).c_str(),
                          join(media, rightName).c_str(), static_cast<uint64_t>(asset.frames), nullptr);
    if (status != ZBSplitDone)
        throw PodcastCore::PodcastError("Stereo-Datei konnte nicht verlustfrei aufgeteilt werden (" +
                                        std::to_string(status) + ").");
    // The halves' data is on the disk; their names are once the folder is, before a document can name them.
    try {
        Base::FileIO::syncFolder(media);
    } catch (const std::system_error& error) {
        Base::FileIO::removeIgnoringErrors(join(media, leftName));
        Base::FileIO::removeIgnoringErrors(join(media, rightName));
        throw PodcastCore::PodcastError("Stereo-Datei konnte nicht aufgeteilt werden: " +
                                        Base::FileIO::errorText(error.code().value()) + ".");
    }
    // Both halves keep the source's frame count and differ in id, file and name suffix: a source
    // named Talk yields "Talk · L" and "Talk · R".
    auto mono = [&](const Base::UUID& id, const std::string& filename, const char* side) {
        return PodcastCore::AudioAsset::make(id, filename, asset.name + " \u00B7 " + side, asset.frames, 1,
                                             {});
    };
    return PodcastCore::StereoImportFiles{asset, mono(leftID, leftName, "L"), mono(rightID, rightName, "R")};
}

} // namespace AudioFileSupport::StereoMedia

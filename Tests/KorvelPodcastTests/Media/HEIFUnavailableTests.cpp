// Graphic import in a child process whose libheif cannot be opened (gtest's threadsafe death tests start the
// program anew, so nothing has called libheif yet): a HEIC file fails the import and its preview with the
// German cause, and a PNG still imports with its pixels.
#include "KorvelPodcast/Media/HEIFShim.hpp"
#include "KorvelPodcast/Media/NativeGraphicImport.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using TestSupport::endChild;
using TestSupport::refusalOf;

// In the child; ends it with 0 when everything held, else 1 with the reason on standard error.
void importWithoutLibheif(const std::string& heic, const std::string& png, const std::string& root,
                          const std::string& missingFolder) {
    namespace Import = KorvelPodcast::NativeGraphicImport;
    KorvelPodcast::HEIFLibrary::useFolderForTests(missingFolder);
    const std::string cause = KorvelPodcast::HEIFLibrary::unavailableText;
    // A PNG needs no libheif and does not try to open it.
    const auto asset = Import::run(png, root, nullptr, nullptr);
    const QImage stored(QString::fromStdString(
        PodcastCore::SessionPaths::join(PodcastCore::SessionPaths::video(root), asset.filename)));
    if (stored.size() != QSize(8, 4) || stored.pixelColor(0, 0) != QColor(Qt::green))
        endChild("the PNG was not stored as it is");
    if (KorvelPodcast::HEIFLibrary::failedToLoad())
        endChild("a PNG tried to open libheif");
    const std::string imported = refusalOf([&] { Import::run(heic, root, nullptr, nullptr); });
    if (imported != "Grafik nicht lesbar: " + cause + ".")
        endChild("import: " + imported);
    const std::string preview = refusalOf([&] { Import::thumbnail(heic, 64); });
    if (preview != "Grafikvorschau nicht lesbar: " + cause + ".")
        endChild("preview: " + preview);
    if (!KorvelPodcast::HEIFLibrary::failedToLoad())
        endChild("the failed load is not recorded");
    std::_Exit(0);
}

} // namespace

TEST(HEIFUnavailable, HEICFailsWithTheGermanCauseAndPNGStillImports) {
    TestSupport::TempFolder folder{"heif-unavailable"};
    // The file type box a phone's HEIC begins with; without libheif that alone marks it as one.
    const std::string heic = folder / "foto.heic";
    TestSupport::writeFile(heic, std::string("\0\0\0\x18"
                                             "ftypheic\0\0\0\0mif1heic",
                                             24) +
                                     std::string(64, '\0'));
    const std::string png = folder / "logo.png";
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString(png)));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(importWithoutLibheif(heic, png, folder / "Show", folder / "kein-libheif"),
                ::testing::ExitedWithCode(0), "");
}

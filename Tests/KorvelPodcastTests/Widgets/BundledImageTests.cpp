// The bundled pictures are read as the format their names say: a start that reads the header logo (PNG, Qt's
// own reader) maps no image-format plug-in, the loading picture (JPEG) only Qt's JPEG one. Guessing the format
// from the content loaded all ten plug-ins, and their loading held the loader's lock that the start-up's new
// threads wait for. Each case runs in a child process of its own, so no earlier test has mapped a plug-in.
#include "KorvelPodcast/Widgets/StudioColors.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/CommandOutput.hpp"
#include "Support/TempFolder.hpp"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

using namespace KorvelPodcast;

namespace {

using TestSupport::endChild;

// The file names of the image-format plug-ins in this process's address space.
std::set<std::string> mappedImagePlugins() {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (const auto at = line.find("/imageformats/"); at != std::string::npos)
            found.insert(line.substr(line.rfind('/') + 1));
    return found;
}

// Width and height as ffprobe reads them from the file.
std::string probedSize(const QString& path) {
    const std::string out = TestSupport::commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
        TestSupport::shellWord(path.toStdString()));
    if (out.empty())
        return "(ffprobe gave nothing)";
    std::string size = out.substr(0, out.find('\n'));
    while (!size.empty() && size.back() == '\r')
        size.pop_back();
    return size;
}

void readMapsOnly(const std::string& fileName, const std::set<std::string>& plugins) {
    const auto path = bundledImagePath(fileName);
    if (!path)
        endChild(fileName + " is not bundled");
    if (!mappedImagePlugins().empty())
        endChild("a plug-in is mapped before the read");
    const auto image = readBundledImage(*path);
    if (!image)
        endChild(fileName + " was not read");
    const std::string size = std::to_string(image->width()) + "," + std::to_string(image->height());
    if (size != probedSize(*path))
        endChild(fileName + " read as " + size + ", ffprobe: " + probedSize(*path));
    if (const auto mapped = mappedImagePlugins(); mapped != plugins) {
        std::string names;
        for (const auto& name : mapped)
            names += " " + name;
        endChild(fileName + " mapped:" + names);
    }
    std::_Exit(0);
}

} // namespace

TEST(BundledImages, EachIsReadByItsOwnFormatsReaderAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(readMapsOnly("ZB_LogoWH.png", {}), ::testing::ExitedWithCode(0), "") << "header logo";
    EXPECT_EXIT(readMapsOnly("LoadingScreen.jpg", {"libqjpeg.so"}), ::testing::ExitedWithCode(0), "")
        << "loading picture";
}

TEST(BundledImages, AFileItsReaderCannotReadGivesNoImage) {
    TestSupport::TempFolder folder{"bundled-image"};
    const QString path = QString::fromStdString(folder.path + "/kaputt.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n not a picture");
    file.close();
    EXPECT_FALSE(readBundledImage(path).has_value());
}

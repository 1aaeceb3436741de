#include "KorvelPodcast/Media/NativeGraphicImport.hpp"

#include "Base/FileIO.hpp"
#include "Base/SystemErrorText.hpp"
#include "Base/UUID.hpp"
#include "KorvelPodcast/Media/HEIFShim.hpp"
#include "KorvelPodcast/Media/NativePCMReadWindow.hpp"
#include "Platform/Media/MediaError.hpp"
#include "PodcastCore/PodcastError.hpp"
#include "PodcastCore/Storage/SessionPaths.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QPointF>

#include <libheif/heif.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace KorvelPodcast::NativeGraphicImport {

using Platform::Media::MediaError;
using PodcastCore::PodcastError;

namespace {

const char* const unreadable =
    "Grafik nicht lesbar. PNG, JPEG, TIFF, HEIC, BMP oder GIF mit bis zu 64 Megapixeln wählen.";
const char* const previewUnreadable = "Grafikvorschau nicht lesbar.";
const char* const previewUnavailable = "Grafikvorschau nicht verfügbar.";

// Qt refuses pictures above 256 MiB by default; 16-bit pictures of 64 Mpx need 512 MiB. Never unlimited.
void raiseImageLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QImageReader::allocationLimit() < 1024 + 64)
            QImageReader::setAllocationLimit(1024 + 64);
    });
}

// HEIF files are told by their content, as the image readers tell the others: an ISO media file ("ftyp"
// first) whose brands libheif takes. Only such files open libheif, so a PNG or JPEG maps none of its codecs.
// Without libheif an ISO media file cannot be told apart and counts as one.
bool isHEIF(const std::string& path) {
    std::uint8_t head[32] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 12 || std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    return heif_check_filetype(head, int(n)) == heif_filetype_yes_supported || HEIFLibrary::failedToLoad();
}

// BT.709's curve (also BT.601's and BT.2020's), which QColorSpace names no enum for: as a table.
QList<std::uint16_t> bt709Curve() {
    QList<std::uint16_t> table(4096);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const double v = double(i) / double(table.size() - 1);
        const double linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
        table[i] = std::uint16_t(std::lround(linear * 65535));
    }
    return table;
}

// The space an nclx box states; a part it leaves unspecified or names one we do not know is sRGB's.
QColorSpace fromNCLX(const heif_color_profile_nclx& nclx) {
    struct Primaries {
        QPointF white, red, green, blue;
    };
    const QPointF d65(0.3127, 0.3290);
    Primaries p{d65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    switch (nclx.color_primaries) {
    case heif_color_primaries_ITU_R_BT_2020_2_and_2100_0:
        p = {d65, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
        break;
    case heif_color_primaries_SMPTE_EG_432_1: // Display P3
        p = {d65, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
        break;
    case heif_color_primaries_SMPTE_RP_431_2: // DCI-P3, with the projector's white
        p = {{0.314, 0.351}, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
        break;
    default:
        break;
    }
    const QColorSpace space(p.white, p.red, p.green, p.blue, QColorSpace::TransferFunction::SRgb);
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        // Qt 6.4's constructor from primaries and a table gives an invalid space; this way round works.
        return space.withTransferFunction(bt709Curve());
    case heif_transfer_characteristic_linear:
        return space.withTransferFunction(QColorSpace::TransferFunction::Linear);
    default:
        return space;
    }
}

struct HEIF {
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    ~HEIF() {
        if (handle)
            heif_image_handle_release(handle);
        heif_context_free(context);
    }
    bool open(const std::string& path) {
        if (!context)
            return false;
        heif_context_set_maximum_image_size_limit(context, int(maximumSide));
        return heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
               heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    }
    // The stored size, before rotation or mirroring.
    QSize stated() const {
        return {heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle)};
    }
    // Upright (the file's rotation and mirroring applied), 8-bit RGBA or RGB.
    QImage decode() const {
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        heif_image* image = nullptr;
        if (heif_decode_image(handle, &image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, void (*)(const heif_image*)> owned(image, heif_image_release);
        int stride = 0;
        const std::uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image, heif_channel_interleaved);
        const int h = heif_image_get_height(image, heif_channel_interleaved);
        if (!pixels || w <= 0 || h <= 0)
            return {};
        QImage copy =
            QImage(pixels, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888).copy();
        copy.setColorSpace(profile());
        return copy;
    }
    // The file's own colour space: its ICC profile (which wins over an nclx box beside it), else its nclx
    // box; nothing when it states none or its profile cannot be read, which the caller takes as sRGB.
    QColorSpace profile() const {
        const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
        if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
            QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                           Qt::Uninitialized);
            if (icc.isEmpty() ||
                heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
                return {};
            return QColorSpace::fromIccProfile(icc);
        }
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
            return {};
        std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(
            nclx, heif_nclx_color_profile_free);
        return fromNCLX(*nclx);
    }
};

// A picture tagged with a profile of its own (Adobe RGB, Display P3 …) is stored in sRGB, the space the
// compositor and every preview work in; untagged ones are taken as sRGB.
void toSRGB(QImage& image) {
    if (!image.isNull() && image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);
}

bool withinLimits(const QSize& size) {
    const std::int64_t w = size.width(), h = size.height();
    return w >= 1 && h >= 1 && w <= maximumSide && h <= maximumSide && w * h <= maximumPixels;
}

// The first image upright; `scaledTo` > 0 fits the longer edge into it. Nothing when unreadable or, with
// `limits`, when the stated size lies outside them. A HEIF file without libheif throws "`subject` nicht
// lesbar" with the cause.
QImage decode(const std::string& path, bool limits, int scaledTo, const char* subject) {
    raiseImageLimit();
    if (isHEIF(path)) {
        if (HEIFLibrary::failedToLoad())
            throw PodcastError(std::string(subject) + " nicht lesbar: " + HEIFLibrary::unavailableText + ".");
        HEIF heif;
        if (!heif.open(path) || (limits && !withinLimits(heif.stated())))
            return {};
        QImage image = heif.decode();
        toSRGB(image);
        if (!image.isNull() && scaledTo > 0 && std::max(image.width(), image.height()) > scaledTo)
            image = image.scaled(scaledTo, scaledTo, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (limits && !withinLimits(size))
        return {};
    if (scaledTo > 0 && size.isValid() && std::max(size.width(), size.height()) > scaledTo) {
        const double s = double(scaledTo) / std::max(size.width(), size.height());
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * s))),
                                   std::max(1, int(std::lround(size.height() * s)))));
    }
    QImage image = reader.read();
    toSRGB(image);
    if (!image.isNull() && scaledTo > 0 && std::max(image.width(), image.height()) > scaledTo)
        image = image.scaled(scaledTo, scaledTo, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// PNG bytes, or nothing when the encoder is missing (`available` false) or fails.
std::optional<QByteArray> encodePNG(const QImage& image, bool& available) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    available = writer.canWrite();
    if (!available || !writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

const std::set<std::string>& extensions() {
    static const std::set<std::string> names{"png",  "jpg",  "jpeg", "tif", "tiff",
                                             "heic", "heif", "bmp",  "gif"};
    return names;
}

PodcastCore::VideoAsset run(const std::string& source, const std::string& root,
                            const AutopilotCore::PipelineCancellation* cancel, const Progress& progress) {
    if (cancel)
        cancel->check();
    const auto report = [&](double f, const char* text) {
        if (progress)
            progress(f, text);
    };
    report(0.0, "Grafik mit Transparenz einlesen …");
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 && errno != ENOENT)
        throw MediaError::file(errno, "Grafik lesen", source);
    if (!S_ISREG(info.st_mode))
        throw PodcastError(unreadable);
    const QImage image = decode(source, true, 0, "Grafik");
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw PodcastError(unreadable);
    bool available = true;
    const std::optional<QByteArray> png = encodePNG(image, available);
    if (!available)
        throw PodcastError("Grafik kann nicht vorbereitet werden.");
    if (!png)
        throw PodcastError("Grafik konnte nicht als PNG gespeichert werden.");
    if (cancel)
        cancel->check();

    const Base::UUID id = Base::UUID::random();
    const std::string folder = PodcastCore::SessionPaths::video(root);
    const std::string filename = id.text() + ".png";
    const std::string path = PodcastCore::SessionPaths::join(folder, filename);
    MediaNames::makeFolders(folder);
    // Owner-only like every file of a session under a name no one else has; its data and then its name
    // on the disk before a document can point at it.
    bool created = false;
    try {
        Base::FileIO::FileDescriptor file = Base::FileIO::createExclusive(path);
        created = true;
        file.writeAll(png->constData(), static_cast<std::size_t>(png->size()));
        file.sync();
        file.close();
        Base::FileIO::syncFolder(folder);
        if (cancel)
            cancel->check();
    } catch (const std::system_error& error) {
        if (created)
            ::unlink(path.c_str());
        throw PodcastError("Grafik konnte nicht als PNG gespeichert werden: " +
                           Base::FileIO::errorText(error.code().value()) + ".");
    } catch (...) {
        if (created)
            ::unlink(path.c_str());
        throw;
    }
    auto asset = PodcastCore::VideoAsset::make(id, filename, MediaNames::stem(source), stillDuration,
                                               png->size(), image.width(), image.height(), 25.0);
    asset.stillImage = true;
    report(1.0, "Grafik mit Transparenz importiert.");
    return asset;
}

std::string thumbnail(const std::string& path, int maximum) {
    if (maximum < 1)
        throw PodcastError(previewUnavailable);
    const QImage image = decode(path, false, maximum, "Grafikvorschau");
    if (image.isNull())
        throw PodcastError(previewUnreadable);
    bool available = true;
    const std::optional<QByteArray> png = encodePNG(image, available);
    if (!png)
        throw PodcastError(previewUnavailable);
    return png->toStdString();
}

} // namespace KorvelPodcast::NativeGraphicImport

/*
 * Makes, reads back and measures the files that tests work on. The image helpers go through
 * libvips and catch its exceptions, so a failure reaches the test as a plain value: nothing, zero,
 * false or a shorter list. Corpus paths all come from corpus(), and both imageInfo overloads end
 * in describe(). The folder helpers at the end call the C library directly, so names that are not
 * UTF-8 pass through as bytes.
 */
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vips/vips8>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <dirent.h>
#include <ftw.h>

namespace Fixtures {

namespace {

// Looks at header fields only, so an image with damaged pixel data can still be described.
std::optional<ImageInfo> describe(vips::VImage image)
{
    ImageInfo info;
    info.width = image.width();
    info.height = image.height();
    info.bands = image.bands();
    const char *loader = nullptr;
    // Asking for the type first avoids a libvips error for an image without this field; loader
    // then stays empty. The getter returns 0 on success, hence the negation.
    if (vips_image_get_typeof(image.get_image(), "vips-loader") &&
        !vips_image_get_string(image.get_image(), "vips-loader", &loader))
        info.loader = QString::fromUtf8(loader);
    info.hasExif = vips_image_get_typeof(image.get_image(), VIPS_META_EXIF_NAME) != 0;
    info.hasXmp = vips_image_get_typeof(image.get_image(), VIPS_META_XMP_NAME) != 0;
    info.hasIcc = vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) != 0;
    info.orientation = vips_image_get_orientation(image.get_image());
    return info;
}

} // namespace

// The folder is settled on the first call; changing the variable later in the same process has no
// effect.
QString corpus(const QString &relativePath)
{
    // The environment may point a test binary run by hand elsewhere (or nowhere).
    static const QString folder =
        qEnvironmentVariable("DROPKILN_CORPUS_DIR", QStringLiteral(DROPKILN_CORPUS_DIR));
    return QDir(folder).filePath(relativePath);
}

QUrl corpusUrl(const QString &relativePath)
{
    return QUrl::fromLocalFile(corpus(relativePath));
}

std::string missingCorpus(const QStringList &files)
{
    // With no files listed, the manifest alone stands for the whole corpus.
    const QString manifest = corpus(QStringLiteral("MANIFEST.tsv"));
    if (!QFileInfo::exists(manifest))
        return "the shared image corpus is not here (no " + manifest.toStdString() +
               "); configure with -DDROPKILN_CORPUS_DIR=FOLDER to run these cases on it";
    for (const QString &file : files) {
        if (!QFileInfo::exists(corpus(file)))
            return "the shared image corpus has no " + file.toStdString();
    }
    return {};
}

std::optional<ImageInfo> imageInfo(const QString &path)
{
    try {
        return describe(vips::VImage::new_from_file(path.toUtf8().constData()));
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

std::optional<std::string> libvipsRefusal(const QString &path)
{
    try {
        // Opening reads little more than the header. copy_memory() forces every pixel to be
        // decoded, so damage further in shows too.
        vips::VImage::new_from_file(path.toUtf8().constData(),
                                    vips::VImage::option()->set("fail_on", VIPS_FAIL_ON_NONE))
            .copy_memory();
        return std::nullopt;
    } catch (const vips::VError &error) {
        // libvips appends to one error buffer, so text left here would turn up in a later message.
        // The exception holds its own copy.
        vips_error_clear();
        return QString::fromUtf8(error.what()).simplified().toStdString();
    }
}

std::optional<ImageInfo> imageInfo(const QByteArray &encoded)
{
    try {
        return describe(
            vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), ""));
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

std::optional<double> meanDifference(const QByteArray &a, const QByteArray &b)
{
    try {
        const vips::VImage first =
            vips::VImage::new_from_buffer(a.constData(), size_t(a.size()), "");
        const vips::VImage second =
            vips::VImage::new_from_buffer(b.constData(), size_t(b.size()), "");
        // libvips would pad the smaller image with zeros or repeat a single band, and give a
        // number for images that don't match.
        if (first.width() != second.width() || first.height() != second.height() ||
            first.bands() != second.bands())
            return std::nullopt;
        // Without abs(), differences of +10 and -10 would average to 0 instead of 10.
        return (first.cast(VIPS_FORMAT_FLOAT) - second.cast(VIPS_FORMAT_FLOAT)).abs().avg();
    } catch (const vips::VError &) {
        return std::nullopt;
    }
}

int pageCount(const QByteArray &encoded)
{
    try {
        const vips::VImage image =
            vips::VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
        // An image without page data counts as 1, so 0 only comes from a failed load.
        return vips_image_get_n_pages(image.get_image());
    } catch (const vips::VError &) {
        return 0;
    }
}

QList<double> bandMeans(const QString &path)
{
    QList<double> means;
    // Pixels are decoded in avg(), so a failure there keeps the means already gathered; an image
    // that can't be opened gives an empty list.
    try {
        const vips::VImage image = vips::VImage::new_from_file(path.toUtf8().constData());
        for (int band = 0; band < image.bands(); ++band)
            means.append(image.extract_band(band).avg());
    } catch (const vips::VError &) {
    }
    return means;
}

bool writeImage(const QString &path, int width, int height, int bands, int exifOrientation)
{
    try {
        // A diagonal gradient: smooth like a photo, and any rotation or flip shows.
        vips::VImage x = vips::VImage::xyz(width, height);
        // For 100 x 50, the pixel at (99, 49) gets 99 * 2.55 + 49 * 2.54, about 377, which the
        // cast below clips to 255.
        vips::VImage gradient =
            (x[0] * (255.0 / std::max(1, width)) + x[1] * (127.0 / std::max(1, height)));
        std::vector<vips::VImage> planes;
        // Colour bands fade by a fifth each (1.0, 0.8, 0.6) so that swapped bands show; a fourth
        // is a constant 200.
        for (int band = 0; band < bands; ++band)
            planes.push_back(band == 3 ? (x[0] * 0 + 200) : gradient * (1.0 - 0.2 * band));
        vips::VImage image = vips::VImage::bandjoin(planes).cast(VIPS_FORMAT_UCHAR);
        image = image.copy(vips::VImage::option()->set(
            "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
        if (exifOrientation > 1)
            image.set(VIPS_META_ORIENTATION, exifOrientation);
        image.write_to_file(path.toUtf8().constData());
        return true;
    } catch (const vips::VError &) {
        return false;
    }
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure. An existing file is replaced.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> entryNames(const QByteArray &folder)
{
    QList<QByteArray> names;
    // A folder that can't be opened looks the same as an empty one.
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    // readdir() promises no order, so sorting by bytes makes lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

bool moveTo(const QString &from, const QByteArray &to)
{
    return std::rename(QFile::encodeName(from).constData(), to.constData()) == 0;
}

void removeContents(const QString &folder)
{
    // Depth first, without following links; the folder itself (level 0) stays.
    ::nftw(
        QFile::encodeName(folder).constData(),
        [](const char *path, const struct stat *, int, FTW *where) {
            // Depth first means a folder is already emptied when its turn comes, and remove()
            // takes files and empty folders alike.
            if (where->level > 0)
                std::remove(path);
            // Zero keeps the walk going, even after an entry that could not be removed.
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

} // namespace Fixtures

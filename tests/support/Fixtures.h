#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <optional>
#include <ostream>
#include <string>

// Readable GoogleTest messages for the Qt types the tests compare.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    // File names need not be text: bytes outside printable ASCII show as \xNN.
    *out << '"';
    for (const char c : bytes) {
        if (c >= 0x20 && c < 0x7f)
            *out << c;
        else
            *out << "\\x" << QByteArray(1, c).toHex().constData();
    }
    *out << '"';
}
inline void PrintTo(const QUrl &url, std::ostream *out)
{
    *out << url.toString().toStdString();
}
inline void PrintTo(const QSize &size, std::ostream *out)
{
    *out << size.width() << 'x' << size.height();
}

namespace Fixtures {

// Path of a file in the shared corpus, e.g. corpus("jpeg/progressive-cat.jpg"). A test that
// reads the corpus starts with SKIP_WITHOUT_CORPUS(the files it reads).
QString corpus(const QString &relativePath);
QUrl corpusUrl(const QString &relativePath);

// Where the shared corpus is missing (or any of files in it), why: the test that needs
// it skips with that reason. Empty when everything is there.
std::string missingCorpus(const QStringList &files = {});

// Skips the calling test, saying why, unless the shared corpus and the named files in it
// are there.
#define SKIP_WITHOUT_CORPUS(...)                                                                   \
    do {                                                                                           \
        const std::string missingCorpusReason = Fixtures::missingCorpus({__VA_ARGS__});            \
        if (!missingCorpusReason.empty())                                                          \
            GTEST_SKIP() << missingCorpusReason;                                                   \
    } while (false)

// What a written image turned out to be, read back from its header.
struct ImageInfo
{
    int width = 0;
    int height = 0;
    int bands = 0;
    QString loader; // libvips loader name: "jpegload", "pngload", ...
    bool hasExif = false;
    bool hasXmp = false;
    bool hasIcc = false;
    int orientation = 1; // 1 when untagged
};
std::optional<ImageInfo> imageInfo(const QString &path);
std::optional<ImageInfo> imageInfo(const QByteArray &encoded);

// libvips' own words where it cannot decode the file at all, not even failing on nothing;
// nothing where it can.
std::optional<std::string> libvipsRefusal(const QString &path);

// Mean absolute difference of two encoded images of the same size, over all bands (0 to
// 255); nothing when either cannot be decoded or their sizes differ.
std::optional<double> meanDifference(const QByteArray &a, const QByteArray &b);

// Number of pages (frames) an encoded image holds.
int pageCount(const QByteArray &encoded);

// Mean of each band over the whole image (after decoding), for colour checks.
QList<double> bandMeans(const QString &path);

// Writes a synthetic image: a smooth gradient, bands 1 to 4, saved by the suffix of path
// (".jpg", ".png", ".tif", ".heic", ".gif", ".webp"). With exifOrientation > 1 the file
// carries that EXIF orientation tag (the stored pixels are what a camera would store).
bool writeImage(const QString &path, int width, int height, int bands = 3, int exifOrientation = 1);

// A file with the given bytes.
bool writeFile(const QString &path, const QByteArray &bytes);

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Names in a folder as the file system's bytes (which need not be UTF-8), sorted; without
// "." and "..".
QList<QByteArray> entryNames(const QByteArray &folder);

// Renames a file to a path given as bytes, for names a QString cannot hold.
bool moveTo(const QString &from, const QByteArray &to);

// Removes everything inside folder, names that are not UTF-8 included (QTemporaryDir
// cannot remove those: it goes by QString names).
void removeContents(const QString &folder);

// Spins the event loop until the future has finished (or the deadline passes).
template <typename T> bool waitFor(const QFuture<T> &future, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return future.isFinished();
}

} // namespace Fixtures

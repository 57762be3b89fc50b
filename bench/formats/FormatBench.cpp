// Encoder effort for the lossy output formats: one 24-megapixel photo is decoded and
// reduced to 1280 px as a conversion does, then encoded at the default quality in every
// lossy format, at each effort of WebP, AVIF and JPEG XL and as the app encodes JPEG and
// HEIC. Prints, per format and effort, the median wall and CPU time of the encode, the
// bytes, and the SSIM of the decoded file against the reduced image that was encoded.
//
//     dropkiln-format-bench [--source PHOTO] [--rounds N] [--quality PERCENT]
//
// Without --source the photo is generated (6000 x 4000: colour drifting at every scale,
// hard-edged shapes, sensor grain), so that the figures can be made again anywhere.

#include "../tools/Ssim.h"
#include "platform/imaging/BitmapPrivate.h"
#include "platform/imaging/HeifEncoder.h"
#include "platform/imaging/ImageEncoder.h"
#include "platform/imaging/Imaging.h"
#include "platform/imaging/RasterSource.h"
#include "platform/imaging/VipsSave.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

using vips::VImage;

namespace {

// Gives the three bands seeds of their own, seed * 3 + band: seed 1 uses 3, 4 and 5, seed 2 uses
// 6, 7 and 8. Calls with different seeds therefore share no band, and a repeated call asks for the
// same noise again.
VImage noise(int width, int height, double sigma, int seed)
{
    std::vector<VImage> bands;
    for (int band = 0; band < 3; ++band)
        bands.push_back(VImage::gaussnoise(
            width, height,
            VImage::option()->set("mean", 0.0)->set("sigma", sigma)->set("seed", seed * 3 + band)));
    return VImage::bandjoin(bands);
}

// Noise of the given cell size, enlarged smoothly to the full picture.
VImage drift(int width, int height, int cell, double sigma, int seed)
{
    // The two spare cells make up for the integer division, so the enlarged noise covers the crop.
    // For width 6000 and cell 500 that is 14 cells, or 7000 pixels; for cell 60 it is 102 cells,
    // or 6120.
    const VImage coarse = noise(width / cell + 2, height / cell + 2, sigma, seed);
    return coarse.resize(double(cell), VImage::option()->set("kernel", VIPS_KERNEL_CUBIC))
        .crop(0, 0, width, height);
}

VImage generatedPhoto(int width, int height)
{
    // The three layers have mean 0, so adding 128 centres the sum on mid grey. Values may leave 0
    // to 255 until the final cast.
    VImage picture = drift(width, height, 500, 50, 1) + drift(width, height, 60, 25, 2) +
                     drift(width, height, 8, 12, 3) + 128;
    // Hard-edged objects in front, as in a street or a room.
    for (int i = 0; i < 24; ++i) {
        // Multiplying and wrapping scatters the shapes without a random generator, so they land in
        // the same places on each run. Shape 7 starts at x = 6839 % 6000 = 839 and y = 4291 % 4000
        // = 291.
        const int x = (i * 977) % width, y = (i * 613) % height;
        const std::vector<double> ink{double((i * 53) % 256), double((i * 97) % 256),
                                      double((i * 31) % 256)};
        if (i % 2)
            picture.draw_rect(ink, x, y, 300 + (i * 37) % 500, 200 + (i * 71) % 400,
                              VImage::option()->set("fill", true));
        else
            picture.draw_circle(ink, x, y, 80 + (i * 29) % 300,
                                VImage::option()->set("fill", true));
    }
    // Added after the shapes are drawn, so that their flat areas carry grain too.
    picture = picture + noise(width, height, 4, 4); // sensor grain
    // The cast clips out-of-range sums instead of wrapping them. The copy then changes the colour
    // space tag and leaves the pixel values alone.
    return picture.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

double cpuSeconds()
{
    // RUSAGE_SELF sums all threads of the process since it started. Callers subtract two readings,
    // and an encoder working on several threads can show more CPU than wall time.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes a copy because it sorts. An even count gives the upper of the two middle values: of four,
// the third. The list must not be empty, which main ensures by running at least one round.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Row
{
    std::string format;
    std::string effort;
    // Run once per round. The closures refer to locals of main, so a row must not outlive them.
    std::function<QByteArray()> encode;
};

} // namespace

int main(int argc, char **argv)
{
    Imaging::initialize();
    QString sourcePath;
    int rounds = 3;
    int quality = 85;
    // Reads name and value in pairs: an unknown name is skipped with its value, and a last name
    // without a value is ignored. Text that is not a number counts as 0, which becomes 1 round or
    // quality 10.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--source"))
            sourcePath = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--quality"))
            quality = std::clamp(std::atoi(argv[i + 1]), 10, 100);
    }

    // Holds the generated photo and removes it when main returns, so it has to outlive source.
    QTemporaryDir work;
    if (sourcePath.isEmpty()) {
        sourcePath = work.filePath(QStringLiteral("photo.jpg"));
        generatedPhoto(6000, 4000)
            .jpegsave(sourcePath.toLocal8Bit().constData(), VImage::option()->set("Q", 92));
    }
    const RasterSource source = RasterSource::open(sourcePath);
    // Started after open, so the printed time covers the reduction call alone.
    const auto decodeStart = std::chrono::steady_clock::now();
    const Bitmap reduced = source.thumbnail(1280);
    const double decodeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - decodeStart).count();
    const VImage pixels = reduced.data().image;
    // An unknown size prints as -1 x -1, the value of a default QSize.
    const QSize stored = source.pixelSize().value_or(QSize());
    std::printf("source %s: %d x %d, reduced to %d x %d in %.2f s; quality %d, %d rounds\n\n",
                sourcePath.toLocal8Bit().constData(), stored.width(), stored.height(),
                pixels.width(), pixels.height(), decodeSeconds, quality, rounds);

    // ImageEncoder takes the quality as a fraction, 0.85 by default, while the direct encoder
    // calls below take the percentage.
    const double q = quality / 100.0;
    std::vector<Row> rows;
    const auto asTheAppDoes = [&](const char *type) {
        // type is captured by value because the parameter is gone once this lambda returns; the
        // other captures live as long as main.
        return [&, type] { return ImageEncoder::encode(reduced, QLatin1String(type), q); };
    };
    rows.push_back({"JPEG", "-", asTheAppDoes("image/jpeg")});
    rows.push_back({"HEIC", "x265 medium", asTheAppDoes("image/heic")});
    // The closures run after this loop has ended, so effort is copied into them; a reference would
    // dangle.
    for (int effort = 0; effort <= 6; ++effort)
        rows.push_back({"WebP", "method " + std::to_string(effort), [&, effort] {
                            return savedToBuffer(
                                pixels, "webpsave_buffer",
                                VImage::option()->set("Q", quality)->set("effort", effort));
                        }});
    if (HeifEncoder::canEncode(HeifEncoder::Codec::av1)) {
        // Counts down because a higher speed means less work, so these rows also go from least to
        // most effort.
        for (int speed = 9; speed >= 4; --speed)
            rows.push_back({"AVIF", "speed " + std::to_string(speed), [&, speed] {
                                return HeifEncoder::encode(pixels, quality, HeifEncoder::Codec::av1,
                                                           speed);
                            }});
    } else {
        std::printf("AVIF: skipped, libheif has no AV1 encoder here\n");
    }
    for (int effort = 3; effort <= 8; ++effort)
        rows.push_back({"JPEG XL", "effort " + std::to_string(effort), [&, effort] {
                            return savedToBuffer(
                                pixels, "jxlsave_buffer",
                                VImage::option()->set("Q", quality)->set("effort", effort));
                        }});
    // Added where this build can write the type. The same quality applies, so these rows can be
    // set beside the explicit efforts above.
    for (const char *type : {"image/webp", "image/avif", "image/jxl"})
        if (Imaging::writableTypeIdentifiers().contains(QLatin1String(type)))
            rows.push_back({std::string(type) + " (as shipped)", "-", asTheAppDoes(type)});

    std::printf("| format | effort | wall s | CPU s | bytes | SSIM |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    for (const Row &row : rows) {
        std::vector<double> wall, cpu;
        QByteArray encoded;
        for (int round = 0; round < rounds; ++round) {
            // The CPU readings enclose the wall clock readings, and decoding and SSIM stay outside
            // both.
            const double cpuStart = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            encoded = row.encode();
            wall.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(cpuSeconds() - cpuStart);
        }
        // Checks the last round's bytes. libvips reads from this buffer without copying it, so
        // encoded must stay unchanged until ssim has finished.
        const VImage decoded =
            VImage::new_from_buffer(encoded.constData(), size_t(encoded.size()), "");
        std::printf("| %s | %s | %.3f | %.3f | %lld | %.4f |\n", row.format.c_str(),
                    row.effort.c_str(), median(wall), median(cpu), qint64(encoded.size()),
                    ssim(pixels, decoded.extract_band(0, VImage::option()->set("n", 3))));
        // Shows a finished row at once even when the output goes to a pipe or file, as the slow
        // efforts can take a while.
        std::fflush(stdout);
    }
    return 0;
}

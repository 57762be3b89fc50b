// Writes the benchmark corpus: photo-like 24-megapixel camera JPEGs (some stored sideways
// with EXIF orientation 6 or 8), large RGBA PNGs (cut-outs of three kinds), HEIC, TIFF and
// SVG, a CMYK JPEG with its profile and an RGBA screenshot without transparency. Every byte depends only on the
// file's number, so two machines build the same corpus.
//
//   make-corpus OUTDIR [--quick]
//
// Writes OUTDIR/files/* and OUTDIR/corpus.tsv (name, kind, upright width, height,
// orientation). Existing files are kept, so a second run only fills gaps.

#include <vips/vips8>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using vips::VImage;
namespace fs = std::filesystem;

namespace {

vips::VOption *opt()
{
    return VImage::option();
}

VImage noise(int width, int height, int seed)
{
    return VImage::gaussnoise(width, height,
                              opt()->set("mean", 0.0)->set("sigma", 1.0)->set("seed", seed));
}

// Smooth random field: coarse noise enlarged with a cubic kernel.
VImage smooth(int width, int height, int cell, int seed)
{
    const int w = width / cell + 3;
    const int h = height / cell + 3;
    return noise(w, h, seed)
        .resize(cell, opt()->set("kernel", VIPS_KERNEL_CUBIC))
        .crop(cell, cell, width, height);
}

// Colour that drifts slowly, luminance with detail at every scale, objects with hard
// edges, and sensor noise: it compresses and decodes like a camera photograph. Built at a
// quarter of the size and enlarged once, since enlarging is what costs here.
VImage photo(int width, int height, int seed, double sensorNoise)
{
    const int base = seed * 100;
    const int w = width / 4 + 2, h = height / 4 + 2;
    VImage colour = VImage::bandjoin({smooth(w, h, 256, base + 1), smooth(w, h, 256, base + 2),
                                      smooth(w, h, 256, base + 3)}) *
                        std::vector<double>{45, 40, 50} +
                    smooth(w, h, 64, base + 4) * 25;
    VImage detail = smooth(w, h, 16, base + 5) * 18 + smooth(w, h, 4, base + 6) * 10 +
                    noise(w, h, base + 7) * 6;
    VImage objects = (smooth(w, h, 40, base + 8) > 0.4).ifthenelse(45.0, 0.0) -
                     (smooth(w, h, 22, base + 9) > 0.8).ifthenelse(40.0, 0.0);
    VImage quarter = colour + detail + objects + 120;
    VImage full =
        quarter.resize(4, opt()->set("kernel", VIPS_KERNEL_CUBIC)).crop(4, 4, width, height);
    VImage grain = noise(width, height, base + 10) * sensorNoise;
    return (full + grain)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(opt()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A soft-edged shape: the alpha of a cut-out photo.
VImage cutout(int width, int height, int seed)
{
    return (smooth(width / 4 + 2, height / 4 + 2, 100, seed * 100 + 50) * 400 + 128)
        .resize(4, opt()->set("kernel", VIPS_KERNEL_LINEAR))
        .crop(4, 4, width, height)
        .cast(VIPS_FORMAT_UCHAR);
}

// 255 inside the ellipse that touches the image's sides, falling to 0 over its outer 8 %:
// a portrait cut out with a feathered selection.
VImage featheredEllipse(int width, int height)
{
    const VImage xy = VImage::xyz(width, height);
    const VImage x = xy[0] * (2.0 / width) - 1.0;
    const VImage y = xy[1] * (2.0 / height) - 1.0;
    const VImage distance = (x * x + y * y).pow(0.5);
    return ((1.0 - distance) * (255.0 / 0.08)).cast(VIPS_FORMAT_UCHAR);
}

// A few flat shapes in solid colours on transparency, their edges softened by a blur of
// the alpha alone: a logo or sticker exported from a drawing program.
VImage softShapes(int width, int height)
{
    struct Shape
    {
        std::vector<double> rgb;
        bool circle;
        double x, y, w, h; // fractions of the size; a circle's radius is w of the width
    };
    const Shape shapes[] = {
        {{220, 60, 40}, true, 0.234, 0.324, 0.130, 0},
        {{30, 160, 220}, false, 0.443, 0.139, 0.339, 0.417},
        {{250, 200, 30}, true, 0.807, 0.694, 0.117, 0},
        {{255, 255, 255}, false, 0.078, 0.694, 0.260, 0.185},
    };
    VImage rgb = VImage::black(width, height, opt()->set("bands", 3));
    VImage alpha = VImage::black(width, height);
    for (const Shape &s : shapes) {
        const int x = int(s.x * width), y = int(s.y * height), w = int(s.w * width);
        if (s.circle) {
            rgb.draw_circle(s.rgb, x, y, w, opt()->set("fill", true));
            alpha.draw_circle({255}, x, y, w, opt()->set("fill", true));
        } else {
            const int h = int(s.h * height);
            rgb.draw_rect(s.rgb, x, y, w, h, opt()->set("fill", true));
            alpha.draw_rect({255}, x, y, w, h, opt()->set("fill", true));
        }
    }
    return rgb.bandjoin(alpha.gaussblur(5).cast(VIPS_FORMAT_UCHAR))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(opt()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Flat areas, a few colours and hard edges, like a screenshot or a diagram.
VImage graphic(int width, int height, int seed)
{
    const int base = seed * 100;
    VImage levels = (smooth(width, height, 300, base + 1) * 2 + 2).cast(VIPS_FORMAT_UCHAR) * 60;
    VImage blocks = (smooth(width, height, 40, base + 2) > 0.9).ifthenelse(255.0, 0.0);
    VImage red = levels;
    VImage green = (levels + blocks).cast(VIPS_FORMAT_UCHAR);
    VImage blue = (smooth(width, height, 500, base + 3) * 60 + 160).cast(VIPS_FORMAT_UCHAR);
    return VImage::bandjoin({red, green, blue})
        .copy(opt()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Small, portable pseudo-random numbers (the standard distributions differ by library).
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed * 0x9E3779B97F4A7C15ULL + 1)
    {}
    double next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return double(m_state >> 11) / double(1ULL << 53);
    }
    int range(int low, int high) { return low + int(next() * (high - low + 1)); }

private:
    std::uint64_t m_state;
};

std::string svgDocument(int width, int height, int seed)
{
    Random random{std::uint64_t(seed)};
    std::ostringstream svg;
    const auto colour = [&] {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", random.range(0, 255),
                      random.range(0, 255), random.range(0, 255));
        return std::string(text);
    };
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n<defs>\n";
    for (int i = 0; i < 8; ++i)
        svg << "<linearGradient id=\"g" << i << "\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop "
            << "offset=\"0\" stop-color=\"" << colour() << "\"/><stop offset=\"1\" stop-color=\""
            << colour() << "\"/></linearGradient>\n";
    svg << "</defs>\n<rect width=\"100%\" height=\"100%\" fill=\"url(#g0)\"/>\n";
    for (int i = 0; i < 400; ++i) {
        const int x = random.range(0, width), y = random.range(0, height);
        const int size = random.range(width / 80, width / 8);
        const std::string fill =
            random.next() < 0.5 ? "url(#g" + std::to_string(random.range(1, 7)) + ")" : colour();
        const double opacity = 0.3 + 0.7 * random.next();
        switch (i % 3) {
        case 0:
            svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << size / 2;
            break;
        case 1:
            svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << size << "\" height=\""
                << size / 2 << "\" rx=\"" << size / 10;
            break;
        default:
            svg << "<path d=\"M" << x << ' ' << y;
            for (int p = 0; p < 4; ++p)
                svg << " Q" << x + random.range(-size, size) << ' ' << y + random.range(-size, size)
                    << ' ' << x + random.range(-size, size) << ' ' << y + random.range(-size, size);
            svg << " Z";
            break;
        }
        svg << "\" fill=\"" << fill << "\" fill-opacity=\"" << opacity << "\" stroke=\"" << colour()
            << "\" stroke-width=\"" << random.range(1, 6) << "\"/>\n";
    }
    for (int i = 0; i < 12; ++i)
        svg << "<text x=\"" << random.range(0, width * 3 / 4) << "\" y=\""
            << random.range(height / 10, height) << "\" font-family=\"DejaVu Sans\" font-size=\""
            << random.range(height / 40, height / 12) << "\" fill=\"" << colour()
            << "\">Dropkiln bench " << seed << '.' << i << "</text>\n";
    svg << "</svg>\n";
    return svg.str();
}

struct Entry
{
    std::string name;
    std::string kind;
    int width; // upright
    int height;
    int orientation;
};

// Stored pixels for an upright picture shown with the given EXIF orientation.
VImage storedFor(const VImage &upright, int orientation)
{
    switch (orientation) {
    case 6: // shown turned 90 degrees clockwise
        return upright.rot(VIPS_ANGLE_D270);
    case 8: // shown turned 90 degrees anticlockwise
        return upright.rot(VIPS_ANGLE_D90);
    case 3:
        return upright.rot(VIPS_ANGLE_D180);
    default:
        return upright;
    }
}

void tagAsCamera(VImage &image, int orientation)
{
    image.set(VIPS_META_ORIENTATION, orientation);
    image.set("exif-ifd0-Make", "Kiln Optics");
    image.set("exif-ifd0-Model", "Bench 24");
}

} // namespace

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR [--quick]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    const bool quick = argc > 2 && std::string(argv[2]) == "--quick";
    fs::create_directories(out / "files");
    const int scale = quick ? 4 : 1; // --quick: small files for trying the scripts out

    std::vector<Entry> entries;
    const auto need = [&](const std::string &name) {
        const fs::path path = out / "files" / name;
        return !fs::exists(path);
    };
    const auto path = [&](const std::string &name) { return (out / "files" / name).string(); };
    const auto say = [](const std::string &name) { std::fprintf(stderr, "%s\n", name.c_str()); };

    // 24 camera JPEGs, 6000 x 4000; every eighth file has each of the sideways cases.
    for (int i = 1; i <= 24; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
        const int orientation = i % 8 == 3 ? 6 : i % 8 == 6 ? 8 : 1;
        const bool portrait = orientation != 1 || i % 8 == 0;
        const int w = (portrait ? 4000 : 6000) / scale, h = (portrait ? 6000 : 4000) / scale;
        entries.push_back({name, "jpeg", w, h, orientation});
        if (!need(name))
            continue;
        say(name);
        VImage stored = storedFor(photo(w, h, i, 3.0), orientation);
        tagAsCamera(stored, orientation);
        stored.jpegsave(path(name).c_str(), opt()->set("Q", 92));
    }
    // Large PNGs with alpha: cut-out photos and graphics.
    for (int i = 1; i <= 8; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cutout-%02d.png", i);
        const bool drawing = i > 5;
        const int w = (drawing ? 3840 : 4000) / scale, h = (drawing ? 2160 : 3000) / scale;
        entries.push_back({name, "png", w, h, 1});
        if (!need(name))
            continue;
        say(name);
        VImage rgb = drawing ? graphic(w, h, 100 + i) : photo(w, h, 100 + i, 1.0);
        rgb.bandjoin(cutout(w, h, 100 + i)).pngsave(path(name).c_str());
    }
    // Cut-outs of two other shapes of alpha, outside the mixed batches (whose figures stay
    // comparable with earlier runs): a photo in a feathered ellipse, and soft-edged flat
    // shapes.
    {
        const int w = 4000 / scale, h = 3000 / scale;
        entries.push_back({"ellipse-01.png", "cutout", w, h, 1});
        if (need("ellipse-01.png")) {
            say("ellipse-01.png");
            photo(w, h, 150, 1.0).bandjoin(featheredEllipse(w, h)).pngsave(
                path("ellipse-01.png").c_str());
        }
    }
    {
        const int w = 3840 / scale, h = 2160 / scale;
        entries.push_back({"shapes-01.png", "cutout", w, h, 1});
        if (need("shapes-01.png")) {
            say("shapes-01.png");
            softShapes(w, h).pngsave(path("shapes-01.png").c_str());
        }
    }
    // Phone HEICs, 4032 x 3024.
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "phone-%02d.heic", i);
        const bool portrait = i == 5;
        const int w = (portrait ? 3024 : 4032) / scale, h = (portrait ? 4032 : 3024) / scale;
        entries.push_back({name, "heic", w, h, 1});
        if (!need(name))
            continue;
        say(name);
        photo(w, h, 200 + i, 2.0).heifsave(path(name).c_str(), opt()->set("Q", 55));
    }
    // Scanner-style TIFFs: plain, LZW, and 16-bit deflate.
    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "scan-%02d.tif", i);
        const int w = 4000 / scale, h = 3000 / scale;
        entries.push_back({name, "tiff", w, h, 1});
        if (!need(name))
            continue;
        say(name);
        VImage image = photo(w, h, 300 + i, 1.5);
        if (i == 4)
            image = (image.cast(VIPS_FORMAT_USHORT) * 257)
                        .cast(VIPS_FORMAT_USHORT)
                        .copy(opt()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        auto *options = opt();
        if (i == 3)
            options->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW)
                ->set("predictor", VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL);
        else if (i == 4)
            options->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE);
        image.tiffsave(path(name).c_str(), options);
    }
    // Drawings.
    for (int i = 1; i <= 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "drawing-%02d.svg", i);
        const int w = i % 2 ? 1600 : 900, h = i % 2 ? 1000 : 1400;
        entries.push_back({name, "svg", w, h, 1});
        if (!need(name))
            continue;
        say(name);
        std::ofstream(path(name)) << svgDocument(w, h, 400 + i);
    }

    // For the suites of what sharp reads: a print-ready CMYK JPEG with its profile (libvips'
    // built-in CMYK profile, 940 KB, as print workflows embed theirs), and a screenshot that
    // carries an alpha channel but no transparency.
    {
        const int w = 4000 / scale, h = 3000 / scale;
        entries.push_back({"print-01.jpg", "cmyk", w, h, 1});
        if (need("print-01.jpg")) {
            say("print-01.jpg");
            photo(w, h, 500, 1.5)
                .icc_transform("cmyk", opt()->set("input_profile", "srgb"))
                .jpegsave(path("print-01.jpg").c_str(), opt()->set("Q", 92));
        }
    }
    {
        const int w = 3840 / scale, h = 2160 / scale;
        entries.push_back({"screenshot-01.png", "screenshot", w, h, 1});
        if (need("screenshot-01.png")) {
            say("screenshot-01.png");
            graphic(w, h, 600).bandjoin_const({255}).pngsave(path("screenshot-01.png").c_str());
        }
    }

    std::ofstream manifest(out / "corpus.tsv");
    for (const Entry &e : entries)
        manifest << e.name << '\t' << e.kind << '\t' << e.width << '\t' << e.height << '\t'
                 << e.orientation << '\n';
    vips_shutdown();
    return 0;
}

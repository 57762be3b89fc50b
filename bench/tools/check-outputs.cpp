// Checks one tool's outputs for a suite before its time is trusted, and measures their
// pixels against a reference.
//
//   check-outputs CORPUSDIR OUTDIR FORMAT SIZE SOURCE...
//
// For every source there must be exactly one output named after it ("photo-01.jpg",
// "photo-01-1280px.jpg", ...) that decodes completely, is FORMAT (jpeg, png, heic), has
// SIZE as its longest side with the upright aspect, carries no EXIF, XMP or IPTC, and shows
// the upright picture (compared with the reference; a sideways or mirrored output scores far
// below any resampling difference).
//
// The reference is the whole source decoded at full size, turned upright and reduced with
// Lanczos3 to the output's exact size (cached in CORPUSDIR/ref). Prints one JSON object:
// files, bytes, mean SSIM (luminance, 11x11 Gaussian, sigma 1.5) and PSNR (RGB), the worst
// SSIM, and the problems found. Exit status 1 when any check failed.

#include "Ssim.h"

#include <vips/vips8>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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

struct Source
{
    std::string name;
    std::string kind;
    int width; // upright
    int height;
};

std::map<std::string, Source> readCorpus(const fs::path &dir)
{
    std::map<std::string, Source> corpus;
    std::ifstream tsv(dir / "corpus.tsv");
    std::string line;
    while (std::getline(tsv, line)) {
        std::istringstream fields(line);
        Source s;
        int orientation;
        fields >> s.name >> s.kind >> s.width >> s.height >> orientation;
        corpus[s.name] = s;
    }
    return corpus;
}

std::string stemOf(const std::string &name)
{
    return name.substr(0, name.rfind('.'));
}

// 8-bit sRGB, alpha flattened onto the given grey level.
VImage flat(VImage image, double background)
{
    if (image.interpretation() == VIPS_INTERPRETATION_RGB16 || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.has_alpha())
        image = image.flatten(opt()->set("background", std::vector<double>{background}));
    if (image.bands() == 1)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    return image.cast(VIPS_FORMAT_UCHAR);
}

// The whole source, decoded at full size and upright.
VImage decodeFully(const fs::path &path, const Source &source)
{
    if (source.kind == "svg") {
        // Rendered at twice the output size: the drawing's own full resolution.
        VImage header = VImage::svgload(path.c_str());
        const double scale = 2560.0 / std::max(header.width(), header.height());
        return VImage::svgload(path.c_str(), opt()->set("scale", scale));
    }
    if (source.kind == "heic")
        return VImage::heifload(path.c_str(), opt()->set("thumbnail", false));
    return VImage::new_from_file(path.c_str()).autorot();
}

VImage reference(const fs::path &corpus, const Source &source, int width, int height)
{
    const fs::path cached =
        corpus / "ref" /
        (stemOf(source.name) + "-" + std::to_string(width) + "x" + std::to_string(height) + ".v");
    if (fs::exists(cached))
        return VImage::new_from_file(cached.c_str());
    fs::create_directories(cached.parent_path());
    VImage full = decodeFully(corpus / "files" / source.name, source);
    // CMYK through its embedded profile, as libvips' thumbnail and sharp do.
    if (full.format() != VIPS_FORMAT_UCHAR || full.interpretation() == VIPS_INTERPRETATION_CMYK)
        full = full.colourspace(VIPS_INTERPRETATION_sRGB);
    const bool alpha = full.has_alpha();
    if (alpha)
        full = full.premultiply();
    VImage reduced = full.resize(
        double(width) / full.width(),
        opt()->set("vscale", double(height) / full.height())->set("kernel", VIPS_KERNEL_LANCZOS3));
    if (alpha)
        reduced = reduced.unpremultiply();
    reduced = reduced.cast(VIPS_FORMAT_UCHAR)
                  .copy(opt()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    reduced.write_to_file(cached.c_str());
    return VImage::new_from_file(cached.c_str());
}

double psnr(const VImage &a, const VImage &b)
{
    const VImage d = a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT);
    const double mse = (d * d).avg();
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

} // namespace

int main(int argc, char **argv)
{
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    vips_cache_set_max(0);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CORPUSDIR OUTDIR FORMAT SIZE SOURCE...\n", argv[0]);
        return 2;
    }
    const fs::path corpusDir = argv[1], outDir = argv[2];
    const std::string format = argv[3];
    const int size = std::atoi(argv[4]);
    const std::map<std::string, std::string> loaders{
        {"jpeg", "jpegload"}, {"png", "pngload"}, {"heic", "heifload"}};
    const auto corpus = readCorpus(corpusDir);

    std::vector<std::string> outputs;
    for (const auto &entry : fs::directory_iterator(outDir))
        outputs.push_back(entry.path().filename().string());

    std::vector<std::string> problems;
    long long bytes = 0;
    int files = 0;
    double ssimSum = 0, psnrSum = 0, worst = 1;
    for (int i = 5; i < argc; ++i) {
        // Scaling runs name links to the corpus files; the corpus knows the targets.
        const std::string name = fs::path(argv[i]).filename().string();
        const auto found = corpus.find(fs::weakly_canonical(argv[i]).filename().string());
        if (found == corpus.end()) {
            problems.push_back(name + ": not in the corpus");
            continue;
        }
        const Source &source = found->second;
        const std::string stem = stemOf(name);
        std::vector<std::string> matches;
        for (const std::string &output : outputs)
            if (output.rfind(stem, 0) == 0 && output.size() > stem.size() &&
                (output[stem.size()] == '.' || output[stem.size()] == '-'))
                matches.push_back(output);
        if (matches.size() != 1) {
            problems.push_back(name + ": " + std::to_string(matches.size()) + " outputs");
            continue;
        }
        const fs::path path = outDir / matches.front();
        try {
            const char *loader = vips_foreign_find_load(path.c_str());
            const char *nickname = loader ? vips_nickname_find(g_type_from_name(loader)) : "";
            if (!loader || loaders.at(format) != nickname) {
                vips_error_clear();
                problems.push_back(matches.front() + ": not " + format);
                continue;
            }
            VImage out =
                VImage::new_from_file(path.c_str(), opt()->set("fail_on", VIPS_FAIL_ON_WARNING))
                    .copy_memory();
            gchar **fields = vips_image_get_fields(out.get_image());
            std::string kept;
            for (int f = 0; fields[f]; ++f) {
                const std::string field = fields[f];
                if (field == "exif-data" || field == "xmp-data" || field == "iptc-data")
                    kept += (kept.empty() ? "" : ", ") + field;
            }
            g_strfreev(fields);
            if (!kept.empty())
                problems.push_back(matches.front() + ": keeps " + kept);
            const bool wide = source.width >= source.height;
            const int longSide = std::max(out.width(), out.height());
            const int shortSide = std::min(out.width(), out.height());
            const double expectedShort = double(size) * std::min(source.width, source.height) /
                                         std::max(source.width, source.height);
            if (longSide != size || std::abs(shortSide - expectedShort) > 1.0 ||
                (out.width() >= out.height()) != wide) {
                problems.push_back(matches.front() + ": " + std::to_string(out.width()) + "x" +
                                   std::to_string(out.height()));
                continue;
            }
            const VImage ref = reference(corpusDir, source, out.width(), out.height());
            // Outputs without alpha may have flattened onto white or black; compare with
            // the reference flattened the same way.
            double best = -1, bestPsnr = 0;
            for (double background : {255.0, 0.0}) {
                const VImage a = flat(out, background), b = flat(ref, background);
                const double s = ssim(a, b);
                if (s > best) {
                    best = s;
                    bestPsnr = psnr(a, b);
                }
                if (!ref.has_alpha())
                    break;
            }
            // A sideways, mirrored or wrongly coloured output scores far lower.
            if (best < 0.8) {
                char text[64];
                std::snprintf(text, sizeof text, ": unlike the source (SSIM %.3f)", best);
                problems.push_back(matches.front() + text);
                continue;
            }
            ++files;
            bytes += fs::file_size(path);
            ssimSum += best;
            psnrSum += bestPsnr;
            worst = std::min(worst, best);
        } catch (const vips::VError &error) {
            problems.push_back(matches.front() + ": " + error.what());
            vips_error_clear();
        }
    }

    std::printf("{\"files\": %d, \"bytes\": %lld, \"ssim\": %.5f, \"psnr\": %.3f, "
                "\"worst_ssim\": %.5f, \"problems\": [",
                files, bytes, files ? ssimSum / files : 0.0, files ? psnrSum / files : 0.0, worst);
    for (size_t i = 0; i < problems.size(); ++i)
        std::printf("%s%s", i ? ", " : "", jsonString(problems[i]).c_str());
    std::printf("]}\n");
    vips_shutdown();
    return problems.empty() ? 0 : 1;
}

/* The floor for JPEG to JPEG: what libjpeg-turbo's scaled decode, the cheapest sound
 * resize and the encode cost by themselves, with nothing around them.
 *
 *   jpeg-floor OUTDIR SIZE QUALITY FILE...
 *
 * Each file is decoded at the largest DCT scale (1/2, 1/4, 1/8) that keeps its longest side
 * at least SIZE, reduced to exactly SIZE with a separable triangle filter (support widened
 * by the reduction, so nothing aliases), turned upright by its EXIF orientation, and written
 * as OUTDIR/<name>.jpg at QUALITY with libjpeg's defaults (4:2:0, no Huffman optimisation,
 * no metadata). Files are done one after another: run it two-wide for two cores.
 */

#include <math.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

/* The error manager handed to libjpeg, extended with the place to jump back to. The base member
   has to stay first: libjpeg only knows the address of base, and on_error casts that address back
   to the whole struct. */
struct error_manager
{
    struct jpeg_error_mgr base;
    jmp_buf escape;
};

/* Replaces libjpeg's error_exit, which must not return to its caller and by default ends the
   process. Printing the message and jumping to the setjmp in convert turns a fatal codec error
   into one failed file, so main can go on with the next. */
static void on_error(j_common_ptr info)
{
    struct error_manager *manager = (struct error_manager *)info->err;
    (*info->err->output_message)(info);
    longjmp(manager->escape, 1);
}

static unsigned read16(const unsigned char *p, int little)
{
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

static unsigned long read32(const unsigned char *p, int little)
{
    /* Each byte is widened before it is shifted, because a byte of 0x80 or more shifted left by 24
       would overflow a signed int. */
    return little ? (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 |
                        (unsigned long)p[3] << 24
                  : (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 |
                        (unsigned long)p[2] << 8 | (unsigned long)p[3];
}

/* The orientation tag of IFD0 in an APP1 Exif segment, or 1. */
static int exif_orientation(struct jpeg_decompress_struct *info)
{
    for (jpeg_saved_marker_ptr m = info->marker_list; m; m = m->next) {
        const unsigned char *d = m->data;
        unsigned long n = m->data_length;
        /* 14 bytes are the six of the Exif signature plus the eight of the TIFF header, so the
           reads of the byte order mark and of the directory offset below stay inside the segment. */
        if (m->marker != JPEG_APP0 + 1 || n < 14 || memcmp(d, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char *tiff = d + 6;
        /* Offsets in the TIFF structure count from its own header, so the length is made to count
           from there too and can be compared with them directly. */
        n -= 6;
        const int little = tiff[0] == 'I';
        unsigned long ifd = read32(tiff + 4, little);
        if (ifd + 2 > n)
            return 1;
        unsigned count = read16(tiff + ifd, little);
        /* Entries are 12 bytes each and follow the two-byte count. The second condition asks that
           the whole entry fits, so a count larger than the data just ends the search early. */
        for (unsigned i = 0; i < count && ifd + 2 + 12 * (i + 1) <= n; ++i) {
            const unsigned char *entry = tiff + ifd + 2 + 12 * i;
            if (read16(entry, little) == 0x0112) {
                /* The value sits after the entry's tag, type and count, 2 + 2 + 4 bytes in. A
                   16-bit value fills the first two bytes of its field in either byte order. */
                unsigned value = read16(entry + 8, little);
                return value >= 1 && value <= 8 ? (int)value : 1;
            }
        }
    }
    return 1;
}

/* One axis of a triangle-filter reduction: for every output sample, the first input sample
 * and its weights (fixed point, summing to 1 << 14). */
struct axis
{
    int out;
    int taps;
    int *first;
    int *weight; /* out * taps */
};

/* Builds the weights for one direction, and convert calls it once for the width and once for the
   height. The caller owns both arrays and frees them. */
static struct axis make_axis(int in, int out)
{
    struct axis a;
    const double scale = (double)in / out;
    /* The triangle never gets narrower than one input sample on each side, so an enlargement
       becomes plain linear interpolation. */
    const double support = scale > 1 ? scale : 1;
    a.out = out;
    /* Enough slots for every input sample under the triangle, with one to spare: reducing 3000 to
       1000 gives a support of 3 and 7 taps. The limit of 64 below is the size of the local arrays
       w and fixed, so the three must change together. */
    a.taps = (int)ceil(support * 2) + 1;
    if (a.taps > 64) {
        fprintf(stderr, "reduction too large\n");
        exit(1);
    }
    a.first = malloc(sizeof(int) * out);
    a.weight = calloc((size_t)out * a.taps, sizeof(int));
    for (int o = 0; o < out; ++o) {
        /* Maps the middle of the output sample to input coordinates. At a scale of 3, output 0 has
           its centre at input 1, the middle of inputs 0, 1 and 2. */
        const double centre = (o + 0.5) * scale - 0.5;
        /* The first whole position strictly inside the triangle. In the same example it is floor(1
           - 3) + 1 = -1, one sample before the edge. */
        int first = (int)floor(centre - support) + 1;
        double w[64], sum = 0;
        for (int t = 0; t < a.taps; ++t) {
            double x = fabs((first + t - centre) / support);
            w[t] = x < 1 ? 1 - x : 0;
            sum += w[t];
        }
        /* Clamp to the edges by folding weights of outside samples onto the border. */
        int fixed[64] = {0}, total = 0;
        if (first < 0) {
            for (int t = 0; t < a.taps; ++t)
                if (first + t < 0) {
                    /* Index -first is the slot of input sample 0. With first = -1, slot 0 is added
                       to slot 1 and cleared, which leaves the sum unchanged. */
                    w[-first] += w[t];
                    w[t] = 0;
                }
        }
        for (int t = 0; t < a.taps; ++t)
            if (first + t >= in) {
                w[in - 1 - first] += w[t];
                w[t] = 0;
            }
        for (int t = 0; t < a.taps; ++t) {
            /* Dividing by the sum normalises the weights before they become integers. The
               example's folded weights 0, 1, 1, 2/3, 1/3, 0, 0 add up to 3 and become 0, 5461,
               5461, 3641, 1820, 0, 0. */
            fixed[t] = (int)lround(w[t] / sum * 16384);
            total += fixed[t];
        }
        /* Rounding can miss the exact total, here 16383 instead of 16384. The middle tap takes the
           difference, so that a flat area keeps its value. */
        fixed[a.taps / 2] += 16384 - total;
        a.first[o] = first;
        memcpy(a.weight + (size_t)o * a.taps, fixed, sizeof(int) * a.taps);
    }
    return a;
}

static unsigned char clamp8(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : (unsigned char)v;
}

/* Takes one file through decode, horizontal pass, vertical pass, rotation and encode, each stage
   writing a buffer of its own. Returns 0 when the file was written and 1 otherwise, which main
   collects into the exit status. */
static int convert(const char *path, const char *outdir, int size, int quality)
{
    struct jpeg_decompress_struct in;
    struct jpeg_compress_struct out;
    struct error_manager error;
    unsigned char *volatile decoded = NULL, *volatile across = NULL, *volatile reduced = NULL;
    unsigned char *volatile upright = NULL;
    struct axis h = {0}, v = {0};
    FILE *volatile source = fopen(path, "rb");
    FILE *volatile target = NULL;
    if (!source) {
        perror(path);
        return 1;
    }
    /* Decoder and encoder share one manager, so an error in either one lands at the same setjmp. */
    in.err = jpeg_std_error(&error.base);
    out.err = in.err;
    error.base.error_exit = on_error;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    if (setjmp(error.escape)) {
        fprintf(stderr, "%s: failed\n", path);
        jpeg_destroy_decompress(&in);
        jpeg_destroy_compress(&out);
        fclose(source);
        if (target)
            fclose(target);
        return 1;
    }
    jpeg_stdio_src(&in, source);
    /* Has to come before the header is read, since libjpeg drops application markers unless told
       to keep them. The limit is large enough to keep a segment whole. */
    jpeg_save_markers(&in, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&in, TRUE);
    const int orientation = exif_orientation(&in);
    const int longest = in.image_width > in.image_height ? in.image_width : in.image_height;
    int denom = 1;
    /* Tries the next halving, rounded up as libjpeg rounds its scaled sizes, and accepts it while
       the result still reaches size. For 6000 pixels and a size of 1000 it sees 3000, 1500 and
       750, and so stops at a denominator of 4. */
    while (denom < 8 && (longest + 2 * denom - 1) / (2 * denom) >= size)
        denom *= 2;
    in.scale_num = 1;
    in.scale_denom = denom;
    in.out_color_space = JCS_RGB;
    jpeg_start_decompress(&in);
    const int w = in.output_width, hh = in.output_height;
    decoded = malloc((size_t)w * hh * 3);
    while (in.output_scanline < in.output_height) {
        JSAMPROW row = decoded + (size_t)in.output_scanline * w * 3;
        jpeg_read_scanlines(&in, &row, 1);
    }
    jpeg_finish_decompress(&in);
    fclose(source);
    source = NULL;

    /* The longer side becomes exactly size and the other follows the proportions: 1500 x 1000 at
       size 1000 gives 1000 x 667. These are still the stored axes, before any rotation. */
    const int ow = w >= hh ? size : (int)lround((double)w * size / hh);
    const int oh = w >= hh ? (int)lround((double)hh * size / w) : size;
    h = make_axis(w, ow);
    v = make_axis(hh, oh);
    /* The intermediate picture has the final width but still the decoded height, so the vertical
       pass has fewer columns to work on. */
    across = malloc((size_t)ow * hh * 3);
    for (int y = 0; y < hh; ++y) {
        const unsigned char *src = decoded + (size_t)y * w * 3;
        unsigned char *dst = across + (size_t)y * ow * 3;
        for (int o = 0; o < ow; ++o) {
            int r = 0, g = 0, b = 0;
            const int *wt = h.weight + (size_t)o * h.taps;
            for (int t = 0; t < h.taps; ++t) {
                int x = h.first[o] + t;
                /* This is more than a shortcut: taps beyond the edges were folded to weight zero,
                   and their x would point outside the row. */
                if (!wt[t])
                    continue;
                const unsigned char *p = src + x * 3;
                r += wt[t] * p[0];
                g += wt[t] * p[1];
                b += wt[t] * p[2];
            }
            /* 8192 is half of 1 << 14, so the shift rounds to nearest instead of down. */
            dst[o * 3] = clamp8((r + 8192) >> 14);
            dst[o * 3 + 1] = clamp8((g + 8192) >> 14);
            dst[o * 3 + 2] = clamp8((b + 8192) >> 14);
        }
    }
    reduced = malloc((size_t)ow * oh * 3);
    for (int o = 0; o < oh; ++o) {
        const int *wt = v.weight + (size_t)o * v.taps;
        unsigned char *dst = reduced + (size_t)o * ow * 3;
        /* The vertical weights are the same for each channel, so the row is treated as ow * 3
           independent bytes. */
        for (int x = 0; x < ow * 3; ++x) {
            int sum = 0;
            for (int t = 0; t < v.taps; ++t)
                if (wt[t])
                    sum += wt[t] * across[(size_t)(v.first[o] + t) * ow * 3 + x];
            dst[x] = clamp8((sum + 8192) >> 14);
        }
    }

    /* Upright: orientations 6 and 8 swap the axes, 3 turns half way. */
    int fw = ow, fh = oh;
    const unsigned char *final = reduced;
    if (orientation == 3 || orientation == 6 || orientation == 8) {
        if (orientation != 3) {
            fw = oh;
            fh = ow;
        }
        upright = malloc((size_t)ow * oh * 3);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                int tx, ty;
                if (orientation == 6) { /* turn clockwise */
                    /* A stored 1000 x 667 picture becomes 667 x 1000 here, and its top left pixel
                       moves to x = 666, y = 0, the top right corner. */
                    tx = oh - 1 - y;
                    ty = x;
                } else if (orientation == 8) {
                    tx = y;
                    ty = ow - 1 - x;
                } else {
                    tx = ow - 1 - x;
                    ty = oh - 1 - y;
                }
                /* The target row is fw pixels wide and the source row ow, which differ once the
                   axes are swapped. */
                memcpy(upright + ((size_t)ty * fw + tx) * 3, reduced + ((size_t)y * ow + x) * 3, 3);
            }
        final = upright;
    }

    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    char name[4096];
    const char *dot = strrchr(base, '.');
    snprintf(name, sizeof name, "%s/%.*s.jpg", outdir, dot ? (int)(dot - base) : (int)strlen(base),
             base);
    target = fopen(name, "wb");
    if (!target) {
        perror(name);
        longjmp(error.escape, 1);
    }
    jpeg_stdio_dest(&out, target);
    out.image_width = fw;
    out.image_height = fh;
    out.input_components = 3;
    out.in_color_space = JCS_RGB;
    /* The defaults depend on the input colour space, so that is set first. They also reset the
       quantisation tables, so the quality has to come after them. */
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, quality, TRUE);
    jpeg_start_compress(&out, TRUE);
    while (out.next_scanline < out.image_height) {
        JSAMPROW row = (JSAMPROW)(final + (size_t)out.next_scanline * fw * 3);
        jpeg_write_scanlines(&out, &row, 1);
    }
    jpeg_finish_compress(&out);
    fclose(target);
    jpeg_destroy_decompress(&in);
    jpeg_destroy_compress(&out);
    free(decoded);
    free(across);
    free(reduced);
    free(upright);
    free(h.first);
    free(h.weight);
    free(v.first);
    free(v.weight);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s OUTDIR SIZE QUALITY FILE...\n", argv[0]);
        return 2;
    }
    int failed = 0;
    for (int i = 4; i < argc; ++i)
        failed |= convert(argv[i], argv[1], atoi(argv[2]), atoi(argv[3]));
    return failed;
}

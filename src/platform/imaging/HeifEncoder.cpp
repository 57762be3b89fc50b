/*
 * Turns a vips image into the bytes of a HEIC or AVIF file held in memory. encode() first asks
 * canEncode() whether the codec is available, then renders the pixels, configures an encoder,
 * copies the rows into a libheif image, attaches the ICC profile and has the context write the
 * file through a callback. Failures reported by libheif become ImagingError exceptions, so its
 * objects sit in owning pointers that release them on the way out. The only shared state is the
 * atomic test hook that canEncode() consults.
 */
#include "platform/imaging/HeifEncoder.h"

#include "platform/imaging/Imaging.h"

#include <libheif/heif.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace HeifEncoder {

namespace {

// Frees a libheif object with its own release function.
template <auto release> struct Releaser
{
    // The function is part of the type, so the deleter holds no data. unique_ptr does not call it
    // for a null pointer.
    template <typename T> void operator()(T *object) const { release(object); }
};
template <typename T, auto release> using Owned = std::unique_ptr<T, Releaser<release>>;

// Throws, so a raw pointer filled in by a libheif call must get its owner before the next check().
void check(const heif_error &error)
{
    if (error.code != heif_error_Ok)
        throw ImagingError(QString::fromUtf8(error.message));
}

// An encoder without the parameter (another plugin for the codec) keeps its own default.
void checkUnlessUnsupported(const heif_error &error)
{
    if (error.code != heif_error_Ok && error.subcode != heif_suberror_Unsupported_parameter)
        check(error);
}

// libheif's write callback: bytes is the QByteArray whose address encode() hands to
// heif_context_write(). Appending keeps the result right even if the data arrives in several
// pieces.
heif_error appendTo(heif_context *, const void *data, size_t size, void *bytes)
{
    static_cast<QByteArray *>(bytes)->append(static_cast<const char *>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

heif_compression_format compressionOf(Codec codec)
{
    return codec == Codec::av1 ? heif_compression_AV1 : heif_compression_HEVC;
}

bool libheifCanEncode(Codec codec)
{
    return heif_have_encoder_for_format(compressionOf(codec)) != 0;
}

std::atomic<EncoderCheck> encoderCheck{nullptr};

// The two codecs name their speed setting differently; av1Speed has no effect for HEVC.
void setSpeed(heif_encoder *encoder, Codec codec, int av1Speed)
{
    if (codec == Codec::av1)
        checkUnlessUnsupported(heif_encoder_set_parameter_integer(encoder, "speed", av1Speed));
    else
        checkUnlessUnsupported(heif_encoder_set_parameter_string(encoder, "preset", "medium"));
}

} // namespace

bool canEncode(Codec codec)
{
    // Loaded once, so that a concurrent store of nullptr cannot fall between the test and the
    // call.
    const EncoderCheck check = encoderCheck.load();
    return check ? check(codec) : libheifCanEncode(codec);
}

void setEncoderCheckForTesting(EncoderCheck check)
{
    encoderCheck.store(check);
}

QByteArray encode(const vips::VImage &image, int quality, Codec codec, int av1Speed)
{
    const QString name = codec == Codec::av1 ? QStringLiteral("AVIF") : QStringLiteral("HEIC");
    if (!canEncode(codec))
        throw ImagingError(
            QStringLiteral("%1 cannot be written here: libheif has no %2 encoder")
                .arg(name, codec == Codec::av1 ? QStringLiteral("AV1") : QStringLiteral("HEVC")));
    const bool alpha = image.bands() == 4;
    // Grey (one or two bands) and 16-bit pixels are refused, not converted: the caller must do
    // that first.
    if (image.format() != VIPS_FORMAT_UCHAR || (image.bands() != 3 && !alpha))
        throw ImagingError(QStringLiteral("%1 needs 8-bit RGB or RGBA").arg(name));
    // Runs the pending vips operations and leaves the pixels in one memory block. source and
    // profile below point into this image, so it must outlive their use.
    const vips::VImage pixels = image.copy_memory();
    const int width = pixels.width(), height = pixels.height();

    Owned<heif_context, heif_context_free> context(heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), compressionOf(codec), &rawEncoder));
    Owned<heif_encoder, heif_encoder_release> encoder(rawEncoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), quality));
    check(heif_encoder_set_lossless(encoder.get(), false));
    // As libvips does: full colour resolution only for the highest qualities.
    checkUnlessUnsupported(
        heif_encoder_set_parameter_string(encoder.get(), "chroma", quality >= 90 ? "444" : "420"));
    setSpeed(encoder.get(), codec, av1Speed);

    heif_image *rawImage = nullptr;
    check(heif_image_create(width, height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                            &rawImage));
    Owned<heif_image, heif_image_release> heifImage(rawImage);
    check(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, width, height, 8));
    // libheif may pad its rows, so the two sides advance differently. An RGB image 101 pixels wide
    // has 303 source bytes a row; with a stride of 320, row 2 is read from offset 606 and written
    // at 640.
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    const auto *source = static_cast<const uint8_t *>(pixels.data());
    const size_t rowBytes = size_t(width) * size_t(pixels.bands());
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + size_t(y) * size_t(stride), source + size_t(y) * rowBytes, rowBytes);

    const void *profile = nullptr;
    size_t profileLength = 0;
    // get_typeof() gives 0 when there is no profile; vips_image_get_blob() returns 0 on success,
    // hence the negation.
    if (pixels.get_typeof(VIPS_META_ICC_NAME) &&
        !vips_image_get_blob(pixels.get_image(), VIPS_META_ICC_NAME, &profile, &profileLength))
        check(heif_image_set_raw_color_profile(heifImage.get(), "prof", profile, profileLength));

    Owned<heif_encoding_options, heif_encoding_options_free> options(heif_encoding_options_alloc());
    options->save_alpha_channel = alpha;
    heif_image_handle *handle = nullptr;
    check(heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), options.get(),
                                    &handle));
    // Only the handle goes; the encoded image stays in the context, which writes it below.
    heif_image_handle_release(handle);

    QByteArray bytes;
    heif_writer writer{1, appendTo};
    check(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

} // namespace HeifEncoder

/*
 * Copies an encoded JPEG, PNG or WebP file piece by piece, leaving out the EXIF pieces and never
 * decoding pixels. The MIME type picks the walker, and other types pass through. Each walker
 * checks a piece's declared length against the input before copying it, and returns the input
 * whole if the length runs past the end.
 */
#include "platform/imaging/MetadataScrubber.h"

#include <QtEndian>

namespace MetadataScrubber {

namespace {

QByteArray jpegWithoutExif(const QByteArray &in)
{
    const auto byte = [&](qsizetype i) { return quint8(in.at(i)); };
    if (in.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return in;
    QByteArray out = in.left(2);
    qsizetype pos = 2;
    // Marker segments up to the start of scan; everything from there on is copied as is.
    while (pos + 4 <= in.size() && byte(pos) == 0xFF) {
        const quint8 marker = byte(pos + 1);
        if (marker == 0xDA)
            break;
        // The length counts its own two bytes but not the marker: 0x00 0x10 gives 16, so the
        // segment takes 18 bytes.
        const qsizetype length = (qsizetype(byte(pos + 2)) << 8) | byte(pos + 3);
        if (length < 2 || pos + 2 + length > in.size())
            return in;
        // XMP also travels in APP1, so the identifier decides. A length of 8 is the two length
        // bytes plus the six compared.
        const bool exif =
            marker == 0xE1 && length >= 8 && in.mid(pos + 4, 6) == QByteArrayLiteral("Exif\0\0");
        if (!exif)
            out.append(in.constData() + pos, 2 + length);
        pos += 2 + length;
    }
    out.append(in.constData() + pos, in.size() - pos);
    return out;
}

QByteArray pngWithoutExif(const QByteArray &in)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!in.startsWith(signature))
        return in;
    QByteArray out = signature;
    qsizetype pos = signature.size();
    while (pos + 12 <= in.size()) {
        const quint32 length = qFromBigEndian<quint32>(in.constData() + pos);
        // Length, type and CRC take 4 bytes each. The CRC covers only its own chunk, so dropping
        // one leaves the others valid.
        const qsizetype chunkSize = 12 + qsizetype(length);
        if (length > quint32(in.size()) || pos + chunkSize > in.size())
            return in;
        if (in.mid(pos + 4, 4) != QByteArrayLiteral("eXIf"))
            out.append(in.constData() + pos, chunkSize);
        pos += chunkSize;
    }
    out.append(in.constData() + pos, in.size() - pos);
    return out;
}

QByteArray webpWithoutExif(const QByteArray &in)
{
    if (in.size() < 12 || !in.startsWith("RIFF") || in.mid(8, 4) != QByteArrayLiteral("WEBP"))
        return in;
    QByteArray out = in.left(12);
    qsizetype pos = 12;
    qsizetype vp8xFlags = -1;
    while (pos + 8 <= in.size()) {
        const quint32 length = qFromLittleEndian<quint32>(in.constData() + pos + 4);
        // RIFF pads odd chunks to an even size without counting the pad: length 5 takes 8 + 5 + 1
        // = 14 bytes.
        const qsizetype chunkSize = 8 + qsizetype(length) + (length & 1);
        if (length > quint32(in.size()) || pos + chunkSize > in.size())
            return in;
        const QByteArray fourcc = in.mid(pos, 4);
        if (fourcc != QByteArrayLiteral("EXIF")) {
            if (fourcc == QByteArrayLiteral("VP8X"))
                vp8xFlags = out.size() + 8;
            out.append(in.constData() + pos, chunkSize);
        }
        pos += chunkSize;
    }
    if (pos != in.size())
        return in;
    // The upper bound matters when an empty VP8X chunk comes last and has no flags byte.
    if (vp8xFlags >= 0 && vp8xFlags < out.size())
        out[vp8xFlags] = char(quint8(out.at(vp8xFlags)) & ~0x08); // the "has EXIF" bit
    // The RIFF size leaves out the tag and the size field itself, hence 8 less, and must shrink
    // with the dropped chunks.
    qToLittleEndian<quint32>(quint32(out.size() - 8), out.data() + 4);
    return out;
}

} // namespace

QByteArray withoutExif(const QByteArray &encoded, const QString &type)
{
    if (type == QLatin1String("image/jpeg"))
        return jpegWithoutExif(encoded);
    if (type == QLatin1String("image/png"))
        return pngWithoutExif(encoded);
    if (type == QLatin1String("image/webp"))
        return webpWithoutExif(encoded);
    return encoded;
}

} // namespace MetadataScrubber

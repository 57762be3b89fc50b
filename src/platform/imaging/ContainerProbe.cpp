/*
 * Walks the chunks of a PNG and the directory chain of a TIFF by seeking from header to header,
 * without reading pixel data. Each step computes the next offset from a length or count in the
 * file. Both walks leave the device at an arbitrary position, so a later reader must seek first.
 */
#include "platform/imaging/ContainerProbe.h"

#include <QtEndian>

#include <cstring>

namespace ContainerProbe {

namespace {

// A short read counts as failure, so callers don't interpret a partly filled buffer.
bool readAt(QIODevice &file, qint64 offset, char *into, qint64 length)
{
    return offset >= 0 && file.seek(offset) && file.read(into, length) == length;
}

} // namespace

std::optional<QString> pngStructureProblem(QIODevice &file)
{
    const qint64 size = file.size();
    qint64 offset = 8; // signature
    char header[8];
    while (readAt(file, offset, header, sizeof header)) {
        const qint64 length = qFromBigEndian<quint32>(header);
        // The 12 bytes are length, type and checksum around the data: a first chunk of 13 bytes at
        // offset 8 puts the next at 33. The 64-bit sum cannot overflow with a 32-bit length.
        if (length > 0x7fffffff || offset + 12 + length > size)
            return QStringLiteral("PNG chunk runs past the end of the file");
        const bool imageData = std::memcmp(header + 4, "IDAT", 4) == 0;
        if (!imageData && length > maxAncillaryChunkBytes)
            return QStringLiteral("PNG chunk too large");
        if (std::memcmp(header + 4, "IEND", 4) == 0)
            return std::nullopt;
        offset += 12 + length;
    }
    // Ends without IEND: the decoder reports the truncation itself.
    return std::nullopt;
}

std::optional<qint64> tiffPageCount(QIODevice &file, qint64 limit)
{
    char header[16];
    if (!readAt(file, 0, header, 8))
        return std::nullopt;
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M'))
        return std::nullopt;
    auto u16 = [little](const char *p) {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    auto u32 = [little](const char *p) {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    auto u64 = [little](const char *p) {
        return little ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
    };
    const quint16 version = u16(header + 2);
    const bool big = version == 43; // BigTIFF: 8-byte counts and offsets
    // The BigTIFF header is longer, so it is read again in full before its 8-byte first offset is
    // used.
    if (version != 42 && !(big && readAt(file, 0, header, 16)))
        return std::nullopt;
    quint64 next = big ? u64(header + 8) : u32(header + 4);
    const qint64 countBytes = big ? 8 : 2;
    const qint64 entryBytes = big ? 20 : 12;
    const qint64 offsetBytes = big ? 8 : 4;
    qint64 pages = 0;
    // A chain that loops is cut short by the limit.
    while (next != 0 && pages <= limit) {
        char buffer[8];
        // Comparing as unsigned first keeps a huge 64-bit offset from turning negative in the
        // cast.
        if (next > quint64(file.size()) || !readAt(file, qint64(next), buffer, countBytes))
            break;
        const quint64 entries = big ? u64(buffer) : u16(buffer);
        ++pages;
        // The link to the next directory follows the entries: a classic directory at 8 with 3
        // entries has it at 8 + 2 + 3 * 12 = 46.
        const qint64 nextAt = qint64(next) + countBytes + qint64(entries) * entryBytes;
        if (entries > 0xffff || !readAt(file, nextAt, buffer, offsetBytes))
            break;
        next = big ? u64(buffer) : u32(buffer);
    }
    // A broken link ends the count but keeps the directories found so far.
    return pages;
}

} // namespace ContainerProbe

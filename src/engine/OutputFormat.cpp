/*
 * Lists the output formats and converts them to and from their stored names. fromRawValue() has no
 * table of its own: it compares against rawValue() for each entry of allCases(), so a new format
 * must be added to both to be read back.
 */
#include "engine/OutputFormat.h"

namespace OutputFormats {

const QList<OutputFormat> &allCases()
{
    static const QList<OutputFormat> cases{
        OutputFormat::original, OutputFormat::jpeg, OutputFormat::png,  OutputFormat::heic,
        OutputFormat::tiff,     OutputFormat::webp, OutputFormat::avif, OutputFormat::jxl};
    return cases;
}

QString rawValue(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("original");
    case OutputFormat::jpeg:
        return QStringLiteral("jpeg");
    case OutputFormat::png:
        return QStringLiteral("png");
    case OutputFormat::heic:
        return QStringLiteral("heic");
    case OutputFormat::tiff:
        return QStringLiteral("tiff");
    case OutputFormat::webp:
        return QStringLiteral("webp");
    case OutputFormat::avif:
        return QStringLiteral("avif");
    case OutputFormat::jxl:
        return QStringLiteral("jxl");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    Q_UNREACHABLE();
    return {};
}

std::optional<OutputFormat> fromRawValue(QStringView raw)
{
    for (OutputFormat format : allCases()) {
        if (raw == rawValue(format))
            return format;
    }
    return std::nullopt;
}

bool supportsQuality(OutputFormat format)
{
    // original counts as having a quality, although resolveOutputType() may settle on PNG or TIFF
    // for it.
    return format != OutputFormat::png && format != OutputFormat::tiff;
}

} // namespace OutputFormats

/*
 * Maps each listed output format to the fixed English text shown for it, in the format picker and
 * in the settings' quality caption.
 */
#include "ui/OutputFormatLabels.h"

QString outputFormatLabel(OutputFormat format)
{
    switch (format) {
    case OutputFormat::original:
        return QStringLiteral("Keep original");
    case OutputFormat::jpeg:
        return QStringLiteral("JPEG");
    case OutputFormat::png:
        return QStringLiteral("PNG");
    case OutputFormat::heic:
        return QStringLiteral("HEIC");
    case OutputFormat::tiff:
        return QStringLiteral("TIFF");
    case OutputFormat::webp:
        return QStringLiteral("WebP");
    case OutputFormat::avif:
        return QStringLiteral("AVIF");
    case OutputFormat::jxl:
        return QStringLiteral("JPEG XL");
    }
    // A value outside the listed formats falls through to here and gets a null string.
    return {};
}

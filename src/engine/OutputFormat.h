#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The encoding a batch writes. The raw values are what the settings file stores; new
// formats go at the end so that stored values keep their meaning.
enum class OutputFormat {
    original, // the source's own type when it can be written, else PNG
    jpeg,
    png,
    heic,
    tiff,
    webp,
    avif,
    jxl,
};

namespace OutputFormats {

// Every format, in the order the format picker lists them.
const QList<OutputFormat> &allCases();

QString rawValue(OutputFormat format);

// Exact, case-sensitive match of a whole raw value; anything else is no format.
std::optional<OutputFormat> fromRawValue(QStringView rawValue);

// Whether the settings show a quality percentage (lossy) or call the format lossless.
bool supportsQuality(OutputFormat format);

} // namespace OutputFormats

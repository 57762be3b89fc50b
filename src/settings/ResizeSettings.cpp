#include "settings/ResizeSettings.h"

#include "platform/defaults/UserDefaults.h"

namespace {

const QString maxPixelSizeKey = QStringLiteral("maxPixelSize");
const QString qualityPercentKey = QStringLiteral("qualityPercent");
const QString outputFormatKey = QStringLiteral("outputFormat");
const QString showsDropShelfKey = QStringLiteral("showsDropShelf");
const QString outputFolderBookmarkKey = QStringLiteral("outputFolderBookmark");

} // namespace

ResizeSettings::ResizeSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_folderStore{&defaults, outputFolderBookmarkKey}
{
    if (const qint64 stored = defaults.integer(maxPixelSizeKey); stored > 0)
        m_maxPixelSize = stored;

    if (const qint64 stored = defaults.integer(qualityPercentKey); stored >= 10 && stored <= 100)
        m_qualityPercent = stored;

    if (const auto stored = defaults.string(outputFormatKey)) {
        if (const auto format = OutputFormats::fromRawValue(*stored))
            m_outputFormat = *format;
    }

    m_outputFolder = m_folderStore.load();

    if (const auto stored = defaults.object(showsDropShelfKey);
        stored && stored->typeId() == QMetaType::Bool)
        m_showsDropShelf = stored->toBool();
}

void ResizeSettings::setMaxPixelSize(qint64 pixels)
{
    if (m_maxPixelSize != pixels) {
        m_maxPixelSize = pixels;
        Q_EMIT maxPixelSizeChanged(pixels);
    }
    m_defaults.setInteger(maxPixelSizeKey, m_maxPixelSize);
}

void ResizeSettings::setQualityPercent(qint64 percent)
{
    if (m_qualityPercent != percent) {
        m_qualityPercent = percent;
        Q_EMIT qualityPercentChanged(percent);
    }
    m_defaults.setInteger(qualityPercentKey, m_qualityPercent);
}

void ResizeSettings::setOutputFormat(OutputFormat format)
{
    if (m_outputFormat != format) {
        m_outputFormat = format;
        Q_EMIT outputFormatChanged(format);
    }
    m_defaults.setString(outputFormatKey, OutputFormats::rawValue(m_outputFormat));
}

void ResizeSettings::setShowsDropShelf(bool shows)
{
    if (m_showsDropShelf != shows) {
        m_showsDropShelf = shows;
        Q_EMIT showsDropShelfChanged(shows);
    }
    m_defaults.setBool(showsDropShelfKey, m_showsDropShelf);
}

void ResizeSettings::setOutputFolder(const QUrl &folder)
{
    if (m_outputFolder == folder)
        return;
    m_outputFolder = folder;
    Q_EMIT outputFolderChanged(folder);
}

ConversionOptions ResizeSettings::conversionOptions() const
{
    ConversionOptions options;
    options.maxPixelSize = m_maxPixelSize;
    options.format = m_outputFormat;
    options.quality = double(m_qualityPercent) / 100.0;
    options.outputFolder = m_outputFolder;
    return options;
}

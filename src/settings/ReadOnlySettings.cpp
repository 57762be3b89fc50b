/*
 * Layers the settings over a read-only view of the JSON file and exports their current values.
 */
#include "settings/ReadOnlySettings.h"

// Each member is built on the previous one, so the declaration order in the class matters.
ReadOnlySettings::ReadOnlySettings(const QString &filePath)
    : m_file(filePath)
    , m_readOnly(m_file)
    , m_settings(m_readOnly)
{}

QJsonObject ReadOnlySettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("maxPixelSize"), m_settings.maxPixelSize()},
        {QStringLiteral("qualityPercent"), m_settings.qualityPercent()},
        {QStringLiteral("outputFormat"), OutputFormats::rawValue(m_settings.outputFormat())},
        {QStringLiteral("outputFolder"), m_settings.outputFolder().toLocalFile()},
        {QStringLiteral("showsDropShelf"), m_settings.showsDropShelf()},
    };
}

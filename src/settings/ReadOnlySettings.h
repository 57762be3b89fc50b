#pragma once

#include "platform/defaults/JsonFileDefaults.h"
#include "platform/defaults/ReadOnlyDefaults.h"
#include "settings/ResizeSettings.h"

#include <QJsonObject>

// The settings exactly as the tray application would load them at start, for tools that
// use them without ever writing the settings file: a stale folder bookmark is renewed and
// an unreadable file set aside only in memory.
class ReadOnlySettings
{
public:
    explicit ReadOnlySettings(const QString &filePath = JsonFileDefaults::standardFilePath());

    const ResizeSettings &settings() const { return m_settings; }

    QString filePath() const { return m_file.filePath(); }
    // Whether a settings file was there but could not be read (the defaults are in effect).
    bool fileWasUnreadable() const { return m_file.foundUnreadableFile(); }

    // {"maxPixelSize", "qualityPercent", "outputFormat" (raw value), "outputFolder" (a local
    // path), "showsDropShelf"}
    QJsonObject toJson() const;

private:
    JsonFileDefaults m_file;
    ReadOnlyDefaults m_readOnly;
    ResizeSettings m_settings;
};

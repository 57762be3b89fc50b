#pragma once

#include "engine/ConversionOptions.h"
#include "engine/OutputFormat.h"
#include "settings/OutputFolderStore.h"

#include <QObject>
#include <QUrl>

class UserDefaults;

// Everything the user can set, loaded and checked once from the user defaults store and
// written back to it whenever a value is set. Each property notifies only when its value
// really changes.
//
// Values are not range-checked when set (the controls only produce valid ones); the
// checks (SettingRanges) apply when a value is read from the store, and an invalid stored
// value stays in the store until it is set again. The output folder is persisted through
// folderStore() by the caller, before the property is set.
//
// A value another process wrote to the same store is taken in when the store reports it
// (a file store does so when it next writes): checked as at load, it notifies like a set
// value but is not written back.
class ResizeSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        qint64 maxPixelSize READ maxPixelSize WRITE setMaxPixelSize NOTIFY maxPixelSizeChanged)
    Q_PROPERTY(qint64 qualityPercent READ qualityPercent WRITE setQualityPercent NOTIFY
                   qualityPercentChanged)
    Q_PROPERTY(OutputFormat outputFormat READ outputFormat WRITE setOutputFormat NOTIFY
                   outputFormatChanged)
    Q_PROPERTY(QUrl outputFolder READ outputFolder WRITE setOutputFolder NOTIFY outputFolderChanged)
    Q_PROPERTY(bool showsDropShelf READ showsDropShelf WRITE setShowsDropShelf NOTIFY
                   showsDropShelfChanged)

public:
    // Loads every value from defaults, which must outlive the settings. Loading the
    // output folder may renew a stale folder bookmark; nothing else is written.
    explicit ResizeSettings(UserDefaults &defaults, QObject *parent = nullptr);
    ~ResizeSettings() override;

    qint64 maxPixelSize() const { return m_maxPixelSize; }
    qint64 qualityPercent() const { return m_qualityPercent; }
    OutputFormat outputFormat() const { return m_outputFormat; }
    QUrl outputFolder() const { return m_outputFolder; }
    bool showsDropShelf() const { return m_showsDropShelf; }

    // Each writes the store, also when the value is unchanged.
    void setMaxPixelSize(qint64 pixels);
    void setQualityPercent(qint64 percent);
    void setOutputFormat(OutputFormat format);
    void setShowsDropShelf(bool shows);
    // Never writes the store; see folderStore().
    void setOutputFolder(const QUrl &folder);

    // The snapshot a batch runs with.
    ConversionOptions conversionOptions() const;

    const OutputFolderStore &folderStore() const { return m_folderStore; }

    static constexpr qint64 defaultMaxPixelSize = 1280;
    static constexpr qint64 defaultQualityPercent = 85;

Q_SIGNALS:
    void maxPixelSizeChanged(qint64 pixels);
    void qualityPercentChanged(qint64 percent);
    void outputFormatChanged(OutputFormat format);
    void outputFolderChanged(const QUrl &folder);
    void showsDropShelfChanged(bool shows);

private:
    qint64 storedMaxPixelSize() const;
    qint64 storedQualityPercent() const;
    OutputFormat storedOutputFormat() const;
    bool storedShowsDropShelf() const;
    void takeStoredValue(const QString &key);
    template <typename Value, typename Signal>
    void show(Value &current, Value stored, Signal changed);

    UserDefaults &m_defaults;
    const OutputFolderStore m_folderStore;
    qint64 m_maxPixelSize = defaultMaxPixelSize;
    qint64 m_qualityPercent = defaultQualityPercent;
    OutputFormat m_outputFormat = OutputFormat::original;
    QUrl m_outputFolder;
    bool m_showsDropShelf = true;
};

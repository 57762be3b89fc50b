/*
 * Holds the settings in memory and keeps them in step with a defaults store. The constructor loads
 * each value, putting a default in place of one that fails its check. Most setters update the
 * member, emit its signal and then write the store; the output folder's setter leaves the store
 * alone. Changes reported by the store arrive in takeStoredValue(), which reloads the setting of
 * that key and emits only if it differs.
 */
#include "settings/ResizeSettings.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/SettingRanges.h"

namespace {

// These strings identify values already saved, so renaming one makes the earlier value
// unreachable.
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
    m_maxPixelSize = storedMaxPixelSize();
    m_qualityPercent = storedQualityPercent();
    m_outputFormat = storedOutputFormat();
    m_outputFolder = m_folderStore.load();
    m_showsDropShelf = storedShowsDropShelf();
    // Installed after loading, so the handler finds every member filled.
    m_defaults.setChangedElsewhereHandler([this](const QString &key) { takeStoredValue(key); });
}

ResizeSettings::~ResizeSettings()
{
    // The handler captures this, so it must not outlive the object; the store in turn must still
    // exist here.
    m_defaults.setChangedElsewhereHandler({});
}

qint64 ResizeSettings::storedMaxPixelSize() const
{
    const qint64 stored = m_defaults.integer(maxPixelSizeKey);
    // The default replaces a bad number in memory only; the store keeps what it had.
    return SettingRanges::isPixelSize(stored) ? stored : defaultMaxPixelSize;
}

qint64 ResizeSettings::storedQualityPercent() const
{
    const qint64 stored = m_defaults.integer(qualityPercentKey);
    return SettingRanges::isQualityPercent(stored) ? stored : defaultQualityPercent;
}

OutputFormat ResizeSettings::storedOutputFormat() const
{
    if (const auto stored = m_defaults.string(outputFormatKey)) {
        if (const auto format = OutputFormats::fromRawValue(*stored))
            return *format;
    }
    return OutputFormat::original;
}

bool ResizeSettings::storedShowsDropShelf() const
{
    const auto stored = m_defaults.object(showsDropShelfKey);
    // The type is checked before converting, so an absent value or a string such as "false" gives
    // true.
    return stored && stored->typeId() == QMetaType::Bool ? stored->toBool() : true;
}

// Another writer's value, checked as at load and shown without writing it back.
void ResizeSettings::takeStoredValue(const QString &key)
{
    if (key == maxPixelSizeKey)
        show(m_maxPixelSize, storedMaxPixelSize(), &ResizeSettings::maxPixelSizeChanged);
    else if (key == qualityPercentKey)
        show(m_qualityPercent, storedQualityPercent(), &ResizeSettings::qualityPercentChanged);
    else if (key == outputFormatKey)
        show(m_outputFormat, storedOutputFormat(), &ResizeSettings::outputFormatChanged);
    else if (key == showsDropShelfKey)
        show(m_showsDropShelf, storedShowsDropShelf(), &ResizeSettings::showsDropShelfChanged);
    else if (key == outputFolderBookmarkKey)
        setOutputFolder(m_folderStore.load());
}

// The signal is passed as a member pointer, so one body serves settings of different types.
template <typename Value, typename Signal>
void ResizeSettings::show(Value &current, Value stored, Signal changed)
{
    if (current == stored)
        return;
    // Set before emitting, so that a receiver calling the getter sees the new value.
    current = stored;
    Q_EMIT(this->*changed)(stored);
}

void ResizeSettings::setMaxPixelSize(qint64 pixels)
{
    if (m_maxPixelSize != pixels) {
        m_maxPixelSize = pixels;
        Q_EMIT maxPixelSizeChanged(pixels);
    }
    // Written even when unchanged, so choosing the default explicitly records it. The member is
    // stored rather than the argument: if a receiver of the 640 signal sets 1280, both writes
    // store 1280.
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

// Stores nothing, so takeStoredValue() can pass a reloaded folder through here.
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
    // The percentage becomes a fraction: 85 gives 0.85.
    options.quality = double(m_qualityPercent) / 100.0;
    options.outputFolder = m_outputFolder;
    return options;
}

/*
 * Checks the settings object between its properties and the store: what it loads, when it notifies
 * and what it writes. Loading checks each stored value and falls back to the default without
 * touching the store, while the setters accept a value as given and write it even when nothing
 * changed. The output folder is the exception, since its setter only notifies and the folder store
 * does the saving. Most tests use an in-memory store that counts writes; the last ones go through
 * a settings file to cover restarts and a second writer.
 */
#include "settings/ResizeSettings.h"

#include "platform/defaults/InMemoryDefaults.h"
#include "platform/defaults/JsonFileDefaults.h"
#include "platform/observation/Observation.h"
#include "settings/OutputFolderStore.h"

#include "SettingsTestPrinters.h"

#include <QDir>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Makes the variant hold a qint64; a bare literal such as 1280 would make it hold an int.
QVariant integer(qint64 value)
{
    return QVariant::fromValue(value);
}

TEST(ResizeSettingsTest, AnEmptyStoreLoadsTheDefaults)
{
    InMemoryDefaults defaults;
    const ResizeSettings settings(defaults);
    EXPECT_EQ(settings.maxPixelSize(), 1280);
    EXPECT_EQ(settings.qualityPercent(), 85);
    EXPECT_EQ(settings.outputFormat(), OutputFormat::original);
    EXPECT_EQ(settings.outputFolder(), OutputFolderStore::defaultFolder());
    EXPECT_TRUE(settings.showsDropShelf());
    // Falling back to the defaults must not write them, so an untouched store stays empty.
    EXPECT_EQ(defaults.writeCount(), 0);
}

struct LoadCase
{
    const char *name;
    QString key;
    QVariant stored;
    QVariant loaded; // read through the property of the same name as key
};

TEST(ResizeSettingsTest, StoredValuesLoadOrFallBackToTheirDefaults)
{
    const QString size = QStringLiteral("maxPixelSize");
    const QString quality = QStringLiteral("qualityPercent");
    const QString format = QStringLiteral("outputFormat");
    const QString shelf = QStringLiteral("showsDropShelf");
    const auto formatValue = [](OutputFormat f) { return QVariant::fromValue(f); };
    // Sizes from 1 to 100000 and qualities from 10 to 100 are accepted, both ends included; one
    // step outside gives the default, not the nearest limit. Types are not converted: the string
    // "640", the fraction 640.5 and the integer 0 for the shelf all count as invalid. Format names
    // must match exactly, so "JPEG" in capitals falls back to the original format.
    const QList<LoadCase> cases{
        {"size 0", size, integer(0), integer(1280)},
        {"size -5", size, integer(-5), integer(1280)},
        {"size 1", size, integer(1), integer(1)},
        {"size 100000", size, integer(100000), integer(100000)},
        // The command line's bound holds for the saved value too.
        {"size 100001", size, integer(100001), integer(1280)},
        {"largest integer size", size, integer(std::numeric_limits<qint64>::max()), integer(1280)},
        {"size as string", size, QVariant(QStringLiteral("640")), integer(1280)},
        {"size as fraction", size, QVariant(640.5), integer(1280)},
        {"quality 9", quality, integer(9), integer(85)},
        {"quality 10", quality, integer(10), integer(10)},
        {"quality 100", quality, integer(100), integer(100)},
        {"quality 101", quality, integer(101), integer(85)},
        {"quality as bool", quality, QVariant(true), integer(85)},
        {"format heic", format, QVariant(QStringLiteral("heic")), formatValue(OutputFormat::heic)},
        {"format tiff", format, QVariant(QStringLiteral("tiff")), formatValue(OutputFormat::tiff)},
        {"format webp", format, QVariant(QStringLiteral("webp")), formatValue(OutputFormat::webp)},
        {"format avif", format, QVariant(QStringLiteral("avif")), formatValue(OutputFormat::avif)},
        {"format jxl", format, QVariant(QStringLiteral("jxl")), formatValue(OutputFormat::jxl)},
        {"format unknown to this build", format, QVariant(QStringLiteral("qoi")),
         formatValue(OutputFormat::original)},
        {"format in capitals", format, QVariant(QStringLiteral("JPEG")),
         formatValue(OutputFormat::original)},
        {"format as integer", format, integer(1), formatValue(OutputFormat::original)},
        {"shelf false", shelf, QVariant(false), QVariant(false)},
        {"shelf as string", shelf, QVariant(QStringLiteral("false")), QVariant(true)},
        {"shelf as integer", shelf, integer(0), QVariant(true)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a store holding just its one value, so no other setting can affect the
        // result.
        InMemoryDefaults defaults({{c.key, c.stored}});
        const ResizeSettings settings(defaults);
        // Reading by name only works while property and key share their spelling; an unknown name
        // gives an invalid variant and the comparison fails.
        EXPECT_EQ(settings.property(c.key.toLatin1().constData()), c.loaded);
        // The load never corrects the store.
        EXPECT_EQ(defaults.object(c.key), c.stored);
        EXPECT_EQ(defaults.writeCount(), 0);
    }
}

struct SetCase
{
    const char *property;
    // Has to differ from the default, or setting it would be no change and the expected
    // notification would not come.
    QVariant other;
    // The form found in the store, which can differ from the property's own: a format is an enum
    // value in the property but a name such as "jpeg" in the store.
    QVariant storedOther;
};

// Every property but the folder: a real change notifies once, setting the current value
// notifies nobody, and both write the value under the property's key.
TEST(ResizeSettingsTest, SettingNotifiesOnlyOnARealChangeAndAlwaysWrites)
{
    const QList<SetCase> cases{
        {"maxPixelSize", integer(1920), integer(1920)},
        {"qualityPercent", integer(60), integer(60)},
        {"outputFormat", QVariant::fromValue(OutputFormat::jpeg), QVariant(QStringLiteral("jpeg"))},
        {"showsDropShelf", QVariant(false), QVariant(false)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.property);
        const QString key = QString::fromLatin1(c.property);
        InMemoryDefaults defaults;
        ResizeSettings settings(defaults);
        // Going through the meta-object lets one loop cover properties of different types. A
        // misspelt name gives an invalid property, whose write() returns false and stops the case.
        const QMetaProperty property =
            settings.metaObject()->property(settings.metaObject()->indexOfProperty(c.property));
        QSignalSpy changes(&settings, property.notifySignal());

        // Writes back the value just read: no notification, but the key now exists in a store that
        // was empty.
        ASSERT_TRUE(property.write(&settings, property.read(&settings)));
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(defaults.writeCount(), 1);
        EXPECT_TRUE(defaults.object(key).has_value());

        ASSERT_TRUE(property.write(&settings, c.other));
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(property.read(&settings), c.other);
        EXPECT_EQ(defaults.object(key), c.storedOther);
        EXPECT_EQ(defaults.writeCount(), 2);

        // The same value a second time: the notifications stay at 1 while the writes go from 2 to
        // 3.
        ASSERT_TRUE(property.write(&settings, c.other));
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(defaults.writeCount(), 3);
    }
}

TEST(ResizeSettingsTest, SettingTheCurrentValueReplacesAnInvalidStoredOne)
{
    InMemoryDefaults defaults({{QStringLiteral("maxPixelSize"), integer(-5)},
                               {QStringLiteral("outputFormat"), QStringLiteral("qoi")},
                               {QStringLiteral("showsDropShelf"), QStringLiteral("yes")}});
    ResizeSettings settings(defaults);
    // The invalid stored values were loaded as defaults, so these three calls change nothing in
    // memory. They must write all the same: a setter that returned early on an equal value would
    // leave -5, "qoi" and "yes" in the store.
    settings.setMaxPixelSize(1280);
    settings.setOutputFormat(OutputFormat::original);
    settings.setShowsDropShelf(true);
    EXPECT_EQ(defaults.object(QStringLiteral("maxPixelSize")), integer(1280));
    EXPECT_EQ(defaults.object(QStringLiteral("outputFormat")), QStringLiteral("original"));
    EXPECT_EQ(defaults.object(QStringLiteral("showsDropShelf")), QVariant(true));
}

TEST(ResizeSettingsTest, OutOfRangeValuesAreKeptForTheSessionAndFallBackNextTime)
{
    InMemoryDefaults defaults;
    {
        ResizeSettings settings(defaults);
        // The setters don't check the range. 150 is held in memory and written as it is, and only
        // the next load turns it into 85; the size 0 becomes 1280 in the same way.
        settings.setQualityPercent(150);
        settings.setMaxPixelSize(0);
        EXPECT_EQ(settings.qualityPercent(), 150);
        EXPECT_EQ(settings.maxPixelSize(), 0);
        EXPECT_EQ(defaults.integer(QStringLiteral("qualityPercent")), 150);
    }
    const ResizeSettings restarted(defaults);
    EXPECT_EQ(restarted.qualityPercent(), 85);
    EXPECT_EQ(restarted.maxPixelSize(), 1280);
}

TEST(ResizeSettingsTest, TheOutputFolderNotifiesOnChangeAndIsNeverWritten)
{
    InMemoryDefaults defaults;
    ResizeSettings settings(defaults);
    QSignalSpy changes(&settings, &ResizeSettings::outputFolderChanged);
    const QUrl chosen = QUrl::fromLocalFile(QStringLiteral("/srv/images"));

    // Setting the folder to its current value is no change, and neither is the second call with
    // the chosen one, which leaves one notification.
    settings.setOutputFolder(settings.outputFolder());
    settings.setOutputFolder(chosen);
    settings.setOutputFolder(chosen);

    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.value(0).value(0).toUrl(), chosen);
    EXPECT_EQ(settings.outputFolder(), chosen);
    // The setter leaves the store alone. Whoever wants the folder kept must also save it through
    // folderStore().
    EXPECT_EQ(defaults.writeCount(), 0);
}

TEST(ResizeSettingsTest, ConversionOptionsAreASnapshotOfTheSettings)
{
    InMemoryDefaults defaults;
    ResizeSettings settings(defaults);
    // The percentage becomes a fraction: the default 85 gives 0.85, and 42 below gives 0.42.
    EXPECT_DOUBLE_EQ(settings.conversionOptions().quality, 0.85);

    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/srv/images"));
    settings.setMaxPixelSize(640);
    settings.setQualityPercent(42);
    settings.setOutputFormat(OutputFormat::heic);
    settings.setOutputFolder(folder);
    const ConversionOptions options = settings.conversionOptions();
    // Changed after the options were taken, which must still hold 640. A conversion that is
    // already set up is thus not affected by later changes.
    settings.setMaxPixelSize(1920);

    EXPECT_EQ(options.maxPixelSize, 640);
    EXPECT_DOUBLE_EQ(options.quality, 0.42);
    EXPECT_EQ(options.format, OutputFormat::heic);
    EXPECT_EQ(options.outputFolder, folder);
}

// The whole road through the settings file: what was set comes back after a restart.
TEST(ResizeSettingsTest, EverythingSetSurvivesARestart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    const QUrl chosen = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Out")));
    // The folder must exist, or saving it would leave no bookmark and the restart would load the
    // default folder.
    ASSERT_TRUE(QDir().mkpath(chosen.toLocalFile()));
    {
        JsonFileDefaults defaults(file);
        ResizeSettings settings(defaults);
        settings.setMaxPixelSize(1920);
        // The lowest quality that a load accepts, so it must come back as 10 and not as 85.
        settings.setQualityPercent(10);
        settings.setOutputFormat(OutputFormat::png);
        settings.setShowsDropShelf(false);
        // Both calls are needed: this one writes the bookmark for the next start, the next one
        // changes the running settings.
        settings.folderStore().save(chosen);
        settings.setOutputFolder(chosen);
    }
    // New objects over the same path, so these values can only come from the file.
    JsonFileDefaults defaults(file);
    const ResizeSettings restarted(defaults);
    EXPECT_EQ(restarted.maxPixelSize(), 1920);
    EXPECT_EQ(restarted.qualityPercent(), 10);
    EXPECT_EQ(restarted.outputFormat(), OutputFormat::png);
    EXPECT_FALSE(restarted.showsDropShelf());
    EXPECT_EQ(restarted.outputFolder(), chosen);
}

// The tray application and a second writer of the same settings file: a value the other
// one saved shows up (checked as at load, notified once) when the tray next saves.
TEST(ResizeSettingsTest, ValuesAnotherWriterSavedAreTakenInAndNotified)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    const QUrl chosen = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Out")));
    ASSERT_TRUE(QDir().mkpath(chosen.toLocalFile()));
    // The tray loads before the other writer has saved anything, so it starts out with the
    // defaults.
    JsonFileDefaults trayFile(file);
    ResizeSettings tray(trayFile);
    QList<qint64> shownQualities;
    // Delivers 85 at once, which is why the list later begins with the default.
    observe(&tray, &ResizeSettings::qualityPercent, &ResizeSettings::qualityPercentChanged, &tray,
            [&](qint64 percent) { shownQualities.append(percent); });
    // These spies count only signals sent from here on, which leaves the initial load out.
    QSignalSpy sizes(&tray, &ResizeSettings::maxPixelSizeChanged);
    QSignalSpy formats(&tray, &ResizeSettings::outputFormatChanged);
    QSignalSpy folders(&tray, &ResizeSettings::outputFolderChanged);

    {
        JsonFileDefaults otherFile(file);
        ResizeSettings other(otherFile);
        other.setQualityPercent(60);
        other.setOutputFormat(OutputFormat::png);
        other.folderStore().save(chosen);
        other.setOutputFolder(chosen);
        // Out of range: the tray keeps its own value, as a load would.
        otherFile.setInteger(QStringLiteral("maxPixelSize"), std::numeric_limits<qint64>::max());
    }
    // Saving an unrelated setting is what makes the tray take in the values the other writer left
    // in the file.
    tray.setShowsDropShelf(false);

    // 85 came from observe() itself and 60 from the save, with no step between and no repeat.
    EXPECT_EQ(shownQualities, (QList<qint64>{85, 60}));
    EXPECT_EQ(tray.outputFormat(), OutputFormat::png);
    EXPECT_EQ(formats.count(), 1);
    EXPECT_EQ(tray.outputFolder(), chosen);
    EXPECT_EQ(folders.count(), 1);
    // The other writer's huge size is outside the accepted range, so the tray keeps 1280 and sends
    // no signal.
    EXPECT_EQ(tray.maxPixelSize(), 1280);
    EXPECT_EQ(sizes.count(), 0);
    // Nothing the other wrote was undone.
    JsonFileDefaults restartedFile(file);
    // A third reader shows what the tray's save left in the file. Had it written back all its old
    // values, the quality would be 85 again; instead the other writer's values stand next to the
    // tray's own change.
    const ResizeSettings restarted(restartedFile);
    EXPECT_EQ(restarted.qualityPercent(), 60);
    EXPECT_EQ(restarted.outputFormat(), OutputFormat::png);
    EXPECT_EQ(restarted.outputFolder(), chosen);
    EXPECT_FALSE(restarted.showsDropShelf());
}

} // namespace

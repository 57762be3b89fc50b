/*
 * Checks that the read-only view gives the same values the application would load, and that
 * reading leaves the settings file as it was. Each test prepares the file first, through the
 * application's own classes or by hand, then opens it with ReadOnlySettings and compares values or
 * bytes.
 */
#include "settings/ReadOnlySettings.h"

#include "platform/defaults/JsonFileDefaults.h"
#include "settings/OutputFolderStore.h"
#include "support/Fixtures.h"

#include "SettingsTestPrinters.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ReadOnlySettingsTest : public ::testing::Test
{
protected:
    QString file() const { return dir.filePath(QStringLiteral("settings.json")); }
    QString folderPath() const { return dir.filePath(QStringLiteral("Chosen")); }

    QTemporaryDir dir;
};

TEST_F(ReadOnlySettingsTest, ShowsTheSettingsAsTheApplicationLoadsThem)
{
    ASSERT_TRUE(QDir().mkpath(folderPath()));
    {
        // The writer lives only inside this block, so what the view shows later must have come
        // from the file.
        JsonFileDefaults defaults(file());
        defaults.setInteger(QStringLiteral("maxPixelSize"), 1920);
        defaults.setInteger(QStringLiteral("qualityPercent"), 5); // out of range: 85
        defaults.setString(QStringLiteral("outputFormat"), QStringLiteral("tiff"));
        defaults.setBool(QStringLiteral("showsDropShelf"), false);
        OutputFolderStore{&defaults, QStringLiteral("outputFolderBookmark")}.save(
            QUrl::fromLocalFile(folderPath()));
    }
    const ReadOnlySettings stored(file());
    // The view applies the same checks as a load, so the stored 5 shows as 85. The folder appears
    // as a plain path, although the file holds a bookmark.
    const QJsonObject expected{
        {QStringLiteral("maxPixelSize"), 1920},
        {QStringLiteral("qualityPercent"), 85},
        {QStringLiteral("outputFormat"), QStringLiteral("tiff")},
        {QStringLiteral("outputFolder"), folderPath()},
        {QStringLiteral("showsDropShelf"), false},
    };
    EXPECT_EQ(stored.toJson(), expected);
    EXPECT_EQ(stored.settings().conversionOptions().maxPixelSize, 1920);
}

TEST_F(ReadOnlySettingsTest, NeverWritesTheFileEvenWhenTheApplicationWould)
{
    // A stale bookmark: the application renews it while loading.
    ASSERT_TRUE(QDir().mkpath(folderPath()));
    {
        JsonFileDefaults defaults(file());
        OutputFolderStore{&defaults, QStringLiteral("outputFolderBookmark")}.save(
            QUrl::fromLocalFile(folderPath()));
    }
    const QString replacement = dir.filePath(QStringLiteral("replacement"));
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(folderPath()).removeRecursively());
    ASSERT_TRUE(QDir().rename(replacement, folderPath()));
    // Taken after the folder was swapped and before the view opens the file, so a renewed bookmark
    // would show up as a difference.
    const QByteArray staleFile = Fixtures::readFile(file());

    const ReadOnlySettings stale(file());
    EXPECT_EQ(stale.settings().outputFolder(), QUrl::fromLocalFile(folderPath()));
    EXPECT_EQ(Fixtures::readFile(file()), staleFile);

    // An unreadable file: the application sets it aside before its first write.
    ASSERT_TRUE(Fixtures::writeFile(file(), "{\"maxPixelSize\": 19"));
    // The JSON breaks off in the middle of a number. The view falls back to the default 1280,
    // leaves the broken text in place and makes no ".unreadable" file.
    const ReadOnlySettings unreadable(file());
    EXPECT_EQ(unreadable.settings().maxPixelSize(), 1280);
    EXPECT_EQ(Fixtures::readFile(file()), QByteArray("{\"maxPixelSize\": 19"));
    EXPECT_FALSE(QFileInfo::exists(file() + QLatin1String(".unreadable")));
}

} // namespace

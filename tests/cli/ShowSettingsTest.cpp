// dropkiln-convert takes its defaults from the tray application's settings file and never
// writes it.

#include "platform/bookmarks/FolderBookmarks.h"
#include "platform/defaults/JsonFileDefaults.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A fresh fixture object, and with it a fresh temporary directory, is made for each test. The
// converter sees that directory as HOME and a folder beneath it as XDG_CONFIG_HOME, so the
// settings of the person running the tests stay out of play. The config folder is not created
// here: a test that wants a settings file has to make its folder.
class ShowSettingsTest : public ::testing::Test
{
protected:
    struct Run
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Blocks until the converter has ended, then collects both streams. A timeout is recorded with
    // EXPECT_TRUE, because the ASSERT macros cannot be used in a function that returns a value.
    Run run(const QStringList &arguments)
    {
        QProcess process;
        // The inherited environment is kept, as the child may need its search and library paths;
        // two variables are overridden.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(DROPKILN_CONVERT_PATH), arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        Run result;
        // An exit code means nothing after a crash, so a crash becomes -1 and cannot pass for the
        // 0 or 1 that the tests expect.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    QString configHome() const { return home.filePath(QStringLiteral("config")); }
    QString settingsFile() const { return configHome() + QLatin1String("/dropkiln/settings.json"); }
    // Differs from home.path() when the temporary directory is reached through a symbolic link;
    // the expected default output folder is built on the resolved form.
    QString resolvedHome() const { return QDir(home.path()).canonicalPath(); }

    QTemporaryDir home;
};

TEST_F(ShowSettingsTest, WithoutASettingsFileShowsTheDefaultsAndCreatesNothing)
{
    const Run shown = run({QStringLiteral("--show-settings")});
    EXPECT_EQ(shown.exitCode, 0);
    const QJsonObject expected{
        {QStringLiteral("maxPixelSize"), 1280},
        {QStringLiteral("qualityPercent"), 85},
        {QStringLiteral("outputFormat"), QStringLiteral("original")},
        {QStringLiteral("outputFolder"), resolvedHome() + QLatin1String("/Downloads/Dropkiln")},
        {QStringLiteral("showsDropShelf"), true},
    };
    // Compared as parsed objects, key order and spacing do not matter, but a missing or additional
    // key fails.
    EXPECT_EQ(QJsonDocument::fromJson(shown.out).object(), expected) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.endsWith('\n'));
    // Looks at the folder rather than the file, so even an empty config folder left behind would
    // fail.
    EXPECT_FALSE(QFileInfo::exists(configHome()));
}

TEST_F(ShowSettingsTest, ConvertsWithTheSavedSettingsAndNeverWritesThem)
{
    const QString chosen = home.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    {
        // The block ends this object's life before the file's bytes are recorded below, so it
        // cannot alter the file after that.
        JsonFileDefaults defaults(settingsFile());
        defaults.setInteger(QStringLiteral("maxPixelSize"), 320);
        defaults.setInteger(QStringLiteral("qualityPercent"), 60);
        defaults.setString(QStringLiteral("outputFormat"), QStringLiteral("png"));
        defaults.setBool(QStringLiteral("showsDropShelf"), false);
        defaults.setData(QStringLiteral("outputFolderBookmark"),
                         FolderBookmarks::create(QUrl::fromLocalFile(chosen)).value());
    }
    // Another folder now stands at the chosen path: the tray application would renew the
    // stale bookmark while loading.
    const QString replacement = home.filePath(QStringLiteral("replacement"));
    // Made while the first folder still exists, so the two have different inode numbers. A folder
    // created after the removal could be given the freed number.
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    ASSERT_TRUE(QDir().rename(replacement, chosen));
    const QByteArray saved = Fixtures::readFile(settingsFile());
    // The names are recorded as well as the bytes, to notice a file added beside the settings.
    const QStringList savedNames = QDir(QFileInfo(settingsFile()).path()).entryList(QDir::Files);

    const Run shown = run({QStringLiteral("--show-settings")});
    EXPECT_EQ(shown.exitCode, 0);
    const QJsonObject expected{
        {QStringLiteral("maxPixelSize"), 320},
        {QStringLiteral("qualityPercent"), 60},
        {QStringLiteral("outputFormat"), QStringLiteral("png")},
        {QStringLiteral("outputFolder"), chosen},
        {QStringLiteral("showsDropShelf"), false},
    };
    EXPECT_EQ(QJsonDocument::fromJson(shown.out).object(), expected) << shown.out.toStdString();

    const QString image = home.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(Fixtures::writeImage(image, 1000, 500));
    EXPECT_EQ(run({image}).exitCode, 0);
    // The exact list shows that the saved folder, size and format were used together: a 1000 by
    // 500 JPEG with a limit of 320 becomes one PNG, 320 pixels wide.
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files), QStringList{QStringLiteral("photo-320px.png")});
    const auto info = Fixtures::imageInfo(chosen + QLatin1String("/photo-320px.png"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->width, 320);

    // Checked after both runs, so it covers showing the settings as well as converting with them.
    EXPECT_EQ(Fixtures::readFile(settingsFile()), saved);
    EXPECT_EQ(QDir(QFileInfo(settingsFile()).path()).entryList(QDir::Files), savedNames);
}

QJsonObject defaultSettings(const QString &home)
{
    return QJsonObject{
        {QStringLiteral("maxPixelSize"), 1280},
        {QStringLiteral("qualityPercent"), 85},
        {QStringLiteral("outputFormat"), QStringLiteral("original")},
        {QStringLiteral("outputFolder"), home + QLatin1String("/Downloads/Dropkiln")},
        {QStringLiteral("showsDropShelf"), true},
    };
}

// A file that cannot be loaded gives exit code 1, yet the defaults are still printed. The message
// goes to standard error, which leaves standard output parseable as JSON.
TEST_F(ShowSettingsTest, AnUnreadableSettingsFileIsReportedAndLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).path()));
    // The second case is valid JSON padded with spaces: 20 bytes, 1048576 spaces and a closing
    // brace make 1048597 bytes. Size is thus the one reason to refuse it, and a 640 in the output
    // would show that it was read after all.
    const QList<std::pair<const char *, QByteArray>> cases{
        {"broken JSON", "{\"maxPixelSize\": 640,"},
        {"larger than 1 MiB", "{\"maxPixelSize\": 640" + QByteArray(1024 * 1024, ' ') + "}"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Fixtures::writeFile(settingsFile(), bytes));
        const Run shown = run({QStringLiteral("--show-settings")});
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_TRUE(shown.err.contains("cannot read the settings file " +
                                       QFile::encodeName(settingsFile())))
            << shown.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(shown.out).object(), defaultSettings(resolvedHome()));
        EXPECT_EQ(Fixtures::readFile(settingsFile()), bytes);
    }
}

// Unlike an unreadable file, a value out of range is no error: the exit code stays 0 and the
// default takes its place, so 100001 shows as 1280 and 101 as 85. The largest integer also catches
// narrowing, since cutting 9223372036854775807 to 32 bits would give -1.
TEST_F(ShowSettingsTest, SavedValuesOutsideTheCommandLinesRangesFallBack)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).path()));
    const QList<std::pair<const char *, QByteArray>> cases{
        {"largest integer", R"({"maxPixelSize": 9223372036854775807})"},
        {"one past the bound", R"({"maxPixelSize": 100001})"},
        {"quality past the bound", R"({"qualityPercent": 101})"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Fixtures::writeFile(settingsFile(), bytes));
        const Run shown = run({QStringLiteral("--show-settings")});
        EXPECT_EQ(shown.exitCode, 0);
        EXPECT_EQ(QJsonDocument::fromJson(shown.out).object(), defaultSettings(resolvedHome()));
    }
}

} // namespace

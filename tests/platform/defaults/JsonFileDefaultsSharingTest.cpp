// Several writers of one settings file: the tray application, a second instance, the user
// with an editor. None may lose another's change or a copy of a broken file.

#include "platform/defaults/JsonFileDefaults.h"
#include "platform/defaults/SettingsFileWatcher.h"

#include "DefaultsTestPrinters.h"
#include "support/EventLoop.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Each test gets its own temporary folder, so a broken copy kept by one test cannot change the
// names the next one expects.
class JsonFileDefaultsSharingTest : public ::testing::Test
{
protected:
    // Several tests write the file before they make a store, so its folder has to exist first. A
    // failure here is fatal and keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).path())); }
    QString path() const { return dir.filePath(QStringLiteral("dropkiln/settings.json")); }
    // The suffix goes after the whole file name: ".unreadable" gives settings.json.unreadable in
    // the same folder.
    QString keptPath(const char *suffix) const { return path() + QLatin1String(suffix); }

    // Keys a store reported as changed by someone else, in order.
    static QStringList *recordChanges(JsonFileDefaults &store, QStringList &changes)
    {
        // The handler holds a reference to the caller's list, not a copy, so the list has to be
        // alive whenever the store may report a change.
        store.setChangedElsewhereHandler([&changes](const QString &key) { changes.append(key); });
        return &changes;
    }

    QTemporaryDir dir;
};

TEST_F(JsonFileDefaultsSharingTest, AWriteKeepsWhatAnotherStoreWroteAndReportsIt)
{
    // Both stores are made from this content before either writes, so the tray can only learn of
    // the other's changes from the file.
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 640, "outputFormat": "png"})"));
    JsonFileDefaults tray(path());
    JsonFileDefaults other(path());
    QStringList trayHeard;
    recordChanges(tray, trayHeard);

    other.setInteger(QStringLiteral("qualityPercent"), 60);
    other.remove(QStringLiteral("outputFormat"));
    // This write sets a key the other store did not touch. Writing back the tray's own older copy
    // would bring outputFormat back and drop qualityPercent.
    tray.setInteger(QStringLiteral("maxPixelSize"), 1920);

    // A fresh store takes its values from the disk, so this checks what was written rather than
    // what the tray holds in memory.
    const JsonFileDefaults restarted(path());
    EXPECT_EQ(restarted.integer(QStringLiteral("maxPixelSize")), 1920);
    EXPECT_EQ(restarted.integer(QStringLiteral("qualityPercent")), 60);
    EXPECT_FALSE(restarted.object(QStringLiteral("outputFormat")).has_value());
    // The tray store took the other's values in, and said which.
    EXPECT_EQ(tray.integer(QStringLiteral("qualityPercent")), 60);
    EXPECT_FALSE(tray.object(QStringLiteral("outputFormat")).has_value());
    // The order is not that of the writes: qualityPercent was set first but is reported second.
    // The tray's own maxPixelSize must not be in the list.
    EXPECT_EQ(trayHeard,
              (QStringList{QStringLiteral("outputFormat"), QStringLiteral("qualityPercent")}));
}

TEST_F(JsonFileDefaultsSharingTest, AHandEditWhileRunningIsKeptUnlessTheSameKeyIsSet)
{
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 640, "qualityPercent": 70})"));
    JsonFileDefaults store(path());
    QStringList heard;
    recordChanges(store, heard);
    // Both keys now differ from what the store read: 640 became 800 and 70 became 50. The store
    // then sets only one of them, so one edit is contested and the other is not.
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 800, "qualityPercent": 50})"));

    store.setInteger(QStringLiteral("qualityPercent"), 90);
    const JsonFileDefaults restarted(path());
    EXPECT_EQ(restarted.integer(QStringLiteral("maxPixelSize")), 800);
    EXPECT_EQ(restarted.integer(QStringLiteral("qualityPercent")), 90);
    // The hand-written 50 lost to the store's own 90, so qualityPercent does not count as changed
    // by someone else.
    EXPECT_EQ(heard, QStringList{QStringLiteral("maxPixelSize")});
}

TEST_F(JsonFileDefaultsSharingTest, AFileRepairedSinceStartIsMergedNotMovedAside)
{
    // The closing brace is missing, so the store finds a broken file when it is made.
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 64)"));
    JsonFileDefaults store(path());
    ASSERT_TRUE(store.foundUnreadableFile());
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 640})"));

    // The write has to look at the file again instead of trusting what was found at the start.
    // Otherwise the mended file would be moved aside and its 640 lost.
    store.setInteger(QStringLiteral("qualityPercent"), 60);
    EXPECT_TRUE(store.lastWriteSucceeded());
    EXPECT_FALSE(QFileInfo::exists(keptPath(".unreadable")));
    EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("maxPixelSize")), 640);
    EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 640);
}

TEST_F(JsonFileDefaultsSharingTest, EachBrokenFileIsKeptUnderANameOfItsOwn)
{
    const QList<QByteArray> broken{"first broken", "second broken", "third broken"};
    const QStringList keptAt{keptPath(".unreadable"), keptPath(".unreadable.1"),
                             keptPath(".unreadable.2")};
    // Made while there is no file yet, so this store has seen no damage at its start and has to
    // notice it when it writes.
    JsonFileDefaults longLived(path());
    for (qsizetype i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Fixtures::writeFile(path(), broken[i]));
        // A store made after the damage and one that was running all along.
        JsonFileDefaults fresh(path());
        // Rounds 0 and 2 write through the fresh store and round 1 through the long-lived one, so
        // both ways of meeting a broken file are covered.
        JsonFileDefaults &writer = i % 2 == 0 ? fresh : longLived;
        // The rounds write 100, 101 and 102. The last one is what the file must hold at the end.
        writer.setInteger(QStringLiteral("maxPixelSize"), 100 + i);
        EXPECT_TRUE(writer.lastWriteSucceeded());
        EXPECT_EQ(writer.keptAsidePath(), keptAt[i]);
    }
    // Compared only after the last round, so that a later broken file overwriting an earlier copy
    // would show.
    for (qsizetype i = 0; i < broken.size(); ++i)
        EXPECT_EQ(Fixtures::readFile(keptAt[i]), broken[i]);
    EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("maxPixelSize")), 102);
}

// Two stores on one file stand for two processes writing at the same moments.
TEST_F(JsonFileDefaultsSharingTest, ConcurrentWritersLoseNoChange)
{
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 1})"));
    constexpr int writes = 30;
    // Each thread makes a store of its own, so the threads share the file and no store object.
    auto writer = [&](const QString &key) {
        JsonFileDefaults store(path());
        for (int i = 1; i <= writes; ++i)
            store.setInteger(key, i);
    };
    std::thread first(writer, QStringLiteral("first"));
    std::thread second(writer, QStringLiteral("second"));
    first.join();
    second.join();

    const JsonFileDefaults after(path());
    // Each thread's last value has to outlive the other's writes. A store that wrote back an old
    // copy could leave a smaller number here, or no key at all.
    EXPECT_EQ(after.integer(QStringLiteral("first")), writes);
    EXPECT_EQ(after.integer(QStringLiteral("second")), writes);
    EXPECT_EQ(after.integer(QStringLiteral("maxPixelSize")), 1);
}

// While the application runs, an edit by another program is taken in without the
// application writing anything itself: replaced by a rename, as editors and other stores
// do, or rewritten in place.
TEST_F(JsonFileDefaultsSharingTest, AnEditWhileRunningIsTakenInWithoutAWrite)
{
    ASSERT_TRUE(Fixtures::writeFile(path(), R"({"maxPixelSize": 640, "outputFormat": "png"})"));
    JsonFileDefaults tray(path());
    // The watcher is in place before the other store writes, and being declared after the tray it
    // is destroyed before the store it refers to.
    const SettingsFileWatcher watcher(tray);
    QStringList trayHeard;
    recordChanges(tray, trayHeard);

    JsonFileDefaults other(path());
    other.setInteger(QStringLiteral("qualityPercent"), 60);
    // The tray makes no write here, so the value can only come in through the watcher. It arrives
    // at some later moment and has to be waited for.
    EXPECT_TRUE(spinUntil([&] { return tray.integer(QStringLiteral("qualityPercent")) == 60; }));
    EXPECT_EQ(trayHeard, QStringList{QStringLiteral("qualityPercent")});

    QFile file(path());
    // Truncating empties the file before the new text is in it, so for a moment it holds no JSON
    // object. The exact list expected below means that no key may be reported as removed in
    // between.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    file.write(R"({"maxPixelSize": 2048, "outputFormat": "png", "qualityPercent": 60})");
    file.close();
    EXPECT_TRUE(spinUntil([&] { return tray.integer(QStringLiteral("maxPixelSize")) == 2048; }));
    // The list still holds the entry from the first edit. The second adds only maxPixelSize,
    // because the other two values were written again unchanged.
    EXPECT_EQ(trayHeard,
              (QStringList{QStringLiteral("qualityPercent"), QStringLiteral("maxPixelSize")}));
}

} // namespace

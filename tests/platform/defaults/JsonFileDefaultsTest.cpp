/*
 * Checks a settings store that keeps typed values in one JSON file: what it writes, what it makes
 * of text written by hand, and what it does with a file it cannot read. Tests usually write
 * through one store and read back through a new one on the same path, which stands for a restart;
 * others look at the raw file without going through a store. The fixture gives each test a path in
 * a temporary folder but does not create the settings folder itself. The last tests cover two
 * threads writing while a third reads, and how the standard path follows the environment.
 */
#include "platform/defaults/JsonFileDefaults.h"

#include "DefaultsTestPrinters.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// Parses the file without the store, so a mistake made alike in the store's writing and reading
// cannot hide. Text that does not parse gives an empty object, and the value checks then fail.
QJsonObject fileObject(const QString &path)
{
    return QJsonDocument::fromJson(Fixtures::readFile(path)).object();
}

class JsonFileDefaultsTest : public ::testing::Test
{
protected:
    QString path() const { return dir.filePath(QStringLiteral("dropkiln/settings.json")); }
    QString unreadablePath() const { return path() + QLatin1String(".unreadable"); }

    // The folder is made here and not in a SetUp, because one test needs it to be missing. The
    // fatal assertion returns from this helper only; the calling test goes on.
    void writeSettingsFile(const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path()).path());
        ASSERT_TRUE(Fixtures::writeFile(path(), bytes));
    }

    QTemporaryDir dir;
};

struct RoundTripCase
{
    // Serves both as the key the value is stored under and as the trace shown when a case fails.
    const char *name;
    QVariant value;
};

TEST_F(JsonFileDefaultsTest, EveryKindSurvivesARestart)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // The values are ones that plain JSON would blur. The largest integer, 9223372036854775807,
    // does not fit a double exactly, infinity has no JSON number, and a string may look just like
    // the store's own form for binary data.
    const QList<RoundTripCase> cases{
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"zero", QVariant::fromValue(qint64(0))},
        {"negative", QVariant::fromValue(qint64(-5))},
        {"largest integer", QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"smallest integer", QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {"empty string", QVariant(QString())},
        {"unicode string", QVariant(QStringLiteral(u"Fotos \u00e9t\u00e9 \u2192 \U0001F4F7"))},
        {"string that looks tagged", QVariant(QStringLiteral("{\"$data\": \"AAAA\"}"))},
        {"binary data", QVariant(QByteArray("\0\x01\xff{\"}", 6))},
        {"empty data", QVariant(QByteArray(""))},
        {"fraction", QVariant(0.85)},
        {"whole double", QVariant(2.0)},
        {"infinite double", QVariant(-infinity)},
    };
    {
        // The inner scope destroys this store before the next one is made, so nothing can pass
        // between them except through the file.
        JsonFileDefaults store(path());
        for (const auto &c : cases)
            store.setObject(QString::fromLatin1(c.name), c.value);
        ASSERT_TRUE(store.lastWriteSucceeded());
    }
    const JsonFileDefaults restarted(path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = restarted.object(QString::fromLatin1(c.name));
        ASSERT_TRUE(read.has_value());
        // The type is compared on its own because QVariant treats equal numbers of different types
        // as equal: a double 2.0 coming back as the integer 2 would pass the value check alone.
        EXPECT_EQ(read->metaType(), c.value.metaType());
        EXPECT_EQ(*read, c.value);
    }
}

TEST_F(JsonFileDefaultsTest, IntegersAndBoolsArePlainJson)
{
    JsonFileDefaults store(path());
    store.setInteger(QStringLiteral("maxPixelSize"), 1280);
    store.setBool(QStringLiteral("showsDropShelf"), false);
    store.setString(QStringLiteral("outputFormat"), QStringLiteral("heic"));

    const QJsonObject written = fileObject(path());
    // toInteger() would also accept a number held as a double, so the type of the variant is what
    // shows that an integer was written.
    EXPECT_EQ(written.value(QStringLiteral("maxPixelSize")).toVariant().typeId(),
              QMetaType::LongLong);
    EXPECT_EQ(written.value(QStringLiteral("maxPixelSize")).toInteger(), 1280);
    EXPECT_TRUE(written.value(QStringLiteral("showsDropShelf")).isBool());
    EXPECT_EQ(written.value(QStringLiteral("outputFormat")).toString(), QStringLiteral("heic"));
}

struct HandWrittenCase
{
    const char *key;
    QMetaType::Type kind; // UnknownType: no kind the store knows
    // What integer() must return for the key, which is 0 for the values that are not whole
    // numbers.
    qint64 integer;
};

// What a person or another tool may have put in the file.
TEST_F(JsonFileDefaultsTest, HandWrittenValuesReadAsTheirKindOrAsNoKnownKind)
{
    writeSettingsFile(R"({
        "integer": 1280,
        "fraction": 1280.5,
        "whole number written with fraction": 1280.0,
        "string": "640",
        "bool": true,
        "null": null,
        "array": [1, 2],
        "object": {"a": 1},
        "bad data": {"$data": "not base64!"},
        "data with extra key": {"$data": "AAAA", "x": 1},
        "data": {"$data": "AAEC"}
    })");
    const JsonFileDefaults store(path());
    const QList<HandWrittenCase> cases{
        {"integer", QMetaType::LongLong, 1280},
        {"fraction", QMetaType::Double, 0},
        // JSON numbers have no kind; a whole number reads as an integer however written.
        {"whole number written with fraction", QMetaType::LongLong, 1280},
        {"string", QMetaType::QString, 0},
        {"bool", QMetaType::Bool, 0},
        {"null", QMetaType::UnknownType, 0},
        {"array", QMetaType::UnknownType, 0},
        {"object", QMetaType::UnknownType, 0},
        {"bad data", QMetaType::UnknownType, 0},
        {"data with extra key", QMetaType::UnknownType, 0},
        {"data", QMetaType::QByteArray, 0},
    };
    // The kinds the store can return. A value of no known kind is still returned, but its type
    // must be none of these.
    const QList<QMetaType::Type> knownKinds{QMetaType::LongLong, QMetaType::Double,
                                            QMetaType::QString, QMetaType::Bool,
                                            QMetaType::QByteArray};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const auto value = store.object(key);
        // A value of unknown kind still counts as present, even null. Only a key that is not in
        // the file gives nothing, as the "absent" checks below show.
        ASSERT_TRUE(value.has_value());
        if (c.kind == QMetaType::UnknownType)
            EXPECT_FALSE(knownKinds.contains(QMetaType::Type(value->typeId())));
        else
            EXPECT_EQ(value->typeId(), c.kind);
        // Nothing is converted: the string "640", the bool true and the fraction 1280.5 all read
        // as 0 here.
        EXPECT_EQ(store.integer(key), c.integer);
        EXPECT_EQ(store.string(key).has_value(), c.kind == QMetaType::QString);
        EXPECT_EQ(store.data(key).has_value(), c.kind == QMetaType::QByteArray);
    }
    // "AAEC" is Base64 for the bytes 0, 1 and 2. The length is given because the first byte is a
    // NUL, which would otherwise end the literal at once.
    EXPECT_EQ(store.data(QStringLiteral("data")), QByteArray("\0\x01\x02", 3));
    EXPECT_FALSE(store.object(QStringLiteral("absent")).has_value());
    EXPECT_EQ(store.integer(QStringLiteral("absent")), 0);
}

TEST_F(JsonFileDefaultsTest, AMissingFileIsAnEmptyStoreAndReadingCreatesNothing)
{
    // writeSettingsFile() is not called in this test, so neither the file nor its folder exists.
    const JsonFileDefaults store(path());
    EXPECT_FALSE(store.object(QStringLiteral("maxPixelSize")).has_value());
    EXPECT_FALSE(store.foundUnreadableFile());
    // Checks for the folder rather than the file, so a store that only prepared the place for a
    // later write would fail too.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path()).path()));
}

TEST_F(JsonFileDefaultsTest, ValuesOfOtherKeysAndKindsAreKeptOnRewrite)
{
    // Three things a rewrite could lose: a nested value of no known kind, a string under a key
    // that is a number elsewhere, and a stored 0 that might be taken for no value.
    writeSettingsFile(R"({"fromANewerVersion": {"a": [1, "b"]}, "qualityPercent": "high",
                          "maxPixelSize": 0})");
    JsonFileDefaults store(path());
    store.setBool(QStringLiteral("showsDropShelf"), false);

    const QJsonObject written = fileObject(path());
    EXPECT_EQ(written.value(QStringLiteral("fromANewerVersion")),
              QJsonDocument::fromJson(R"({"a": [1, "b"]})").object());
    EXPECT_EQ(written.value(QStringLiteral("qualityPercent")).toString(), QStringLiteral("high"));
    // The fallback of -1 tells a stored 0 from a key that is gone.
    EXPECT_EQ(written.value(QStringLiteral("maxPixelSize")).toInteger(-1), 0);
    EXPECT_EQ(written.value(QStringLiteral("showsDropShelf")), QJsonValue(false));
}

TEST_F(JsonFileDefaultsTest, RemovedKeysStayRemovedAfterARestart)
{
    {
        JsonFileDefaults store(path());
        store.setData(QStringLiteral("outputFolderBookmark"), QByteArray("bookmark"));
        store.setInteger(QStringLiteral("maxPixelSize"), 640);
        // The removal has to reach the file and not only the store's memory, or the new store
        // below would find the bookmark again. The key beside it has to stay.
        store.remove(QStringLiteral("outputFolderBookmark"));
    }
    const JsonFileDefaults restarted(path());
    EXPECT_FALSE(restarted.object(QStringLiteral("outputFolderBookmark")).has_value());
    EXPECT_EQ(restarted.integer(QStringLiteral("maxPixelSize")), 640);
}

TEST_F(JsonFileDefaultsTest, UnreadableFilesAreMovedAsideBeforeTheFirstWrite)
{
    // Each case fails in a different way: JSON that breaks off inside a key, text of another
    // format, valid JSON whose top level is an array, no bytes at all, and binary bytes. The last
    // is padded with maxFileBytes spaces, which with the 21 bytes around them puts it just past
    // the limit.
    const QList<std::pair<const char *, QByteArray>> cases{
        {"truncated", R"({"maxPixelSize": 640, "qualityPer)"},
        {"not JSON", "maxPixelSize=640\n"},
        {"not an object", "[640, 85]"},
        {"empty", ""},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)},
        // Well-formed, but past the bound a settings file is held to.
        {"larger than 1 MiB",
         "{\"maxPixelSize\": 640" + QByteArray(JsonFileDefaults::maxFileBytes, ' ') + "}"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The copy kept in the round before has to go. It would fail the check that reading
        // creates none, and a broken file would no longer get this name.
        QFile::remove(unreadablePath());
        writeSettingsFile(bytes);

        JsonFileDefaults store(path());
        EXPECT_TRUE(store.foundUnreadableFile());
        EXPECT_FALSE(store.object(QStringLiteral("maxPixelSize")).has_value());
        // Reading alone changes nothing on disk.
        EXPECT_EQ(Fixtures::readFile(path()), bytes);
        EXPECT_FALSE(QFileInfo::exists(unreadablePath()));

        // Two writes, because only the first may move a file aside. If the second did so as well,
        // the kept copy would no longer hold the broken bytes.
        store.setInteger(QStringLiteral("qualityPercent"), 70);
        store.setInteger(QStringLiteral("maxPixelSize"), 320);
        EXPECT_TRUE(store.lastWriteSucceeded());
        EXPECT_EQ(Fixtures::readFile(unreadablePath()), bytes);
        EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("qualityPercent")), 70);
        EXPECT_EQ(JsonFileDefaults(path()).integer(QStringLiteral("maxPixelSize")), 320);
    }
}

TEST_F(JsonFileDefaultsTest, WritesLeaveNoTemporaryFilesBehind)
{
    JsonFileDefaults store(path());
    for (int i = 0; i < 5; ++i)
        store.setInteger(QStringLiteral("maxPixelSize"), i);
    // Hidden files are listed too, so a temporary file with a leading dot would show. The lock
    // file is expected to stay after the writes. Entries come sorted by name, so the order is
    // fixed.
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.lock")}));
}

// Dotfile managers keep the real file elsewhere and link to it.
TEST_F(JsonFileDefaultsTest, ALinkedSettingsFileStaysALink)
{
    // The real file sits in another folder, so a store that worked out its paths from the link
    // alone would write in the wrong place.
    const QString target = dir.filePath(QStringLiteral("dotfiles/settings.json"));
    QDir().mkpath(QFileInfo(target).path());
    ASSERT_TRUE(Fixtures::writeFile(target, R"({"maxPixelSize": 640})"));
    QDir().mkpath(QFileInfo(path()).path());
    ASSERT_TRUE(QFile::link(target, path()));

    JsonFileDefaults store(path());
    EXPECT_EQ(store.integer(QStringLiteral("maxPixelSize")), 640);
    store.setInteger(QStringLiteral("maxPixelSize"), 1920);

    // Renaming a new file over the link would turn it into a regular file and leave the target at
    // 640, so both the link and the target are checked.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(fileObject(target).value(QStringLiteral("maxPixelSize")).toInteger(), 1920);
}

// Two stores on one file stand for two processes: each rewrites the file from its own
// copy, and a reader must find a complete JSON object at every moment.
TEST_F(JsonFileDefaultsTest, ConcurrentWritersNeverLeaveABrokenFile)
{
    writeSettingsFile(R"({"maxPixelSize": 1})");
    // Set to 2 before the threads start, so the reading loop cannot end before a writer has begun.
    // It is atomic because three threads use it.
    std::atomic<int> writersRunning = 2;
    auto writer = [&](const QString &key) {
        JsonFileDefaults store(path());
        // Large enough values that a write takes more than one system call.
        const QByteArray filler(64 * 1024, 'x');
        // Each round writes the file twice, so the two threads make 400 writes between them for
        // the reader to run into.
        for (int i = 0; i < 100; ++i) {
            store.setData(QStringLiteral("filler"), filler);
            store.setInteger(key, i);
        }
        // Counted down only after the last write, so the reader keeps reading for as long as a
        // file may be replaced.
        --writersRunning;
    };
    std::thread first(writer, QStringLiteral("first"));
    std::thread second(writer, QStringLiteral("second"));

    int brokenReads = 0;
    int reads = 0;
    // The test's own thread reads the raw bytes without a store, as an unrelated program would. An
    // empty read counts as broken too, since it does not parse to an object.
    while (writersRunning > 0) {
        const QByteArray bytes = Fixtures::readFile(path());
        QJsonParseError error;
        if (!QJsonDocument::fromJson(bytes, &error).isObject())
            ++brokenReads;
        ++reads;
    }
    first.join();
    second.join();

    // Without a single read, the check for no broken reads would pass and prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(brokenReads, 0);
    const JsonFileDefaults after(path());
    EXPECT_FALSE(after.foundUnreadableFile());
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.lock")}));
}

// Gives an environment variable a value for as long as the object lives and puts the former state
// back when it is destroyed. Objects in nested scopes are undone in reverse order. The name is
// kept as a pointer and not copied, so it has to outlive the object; the tests pass literals.
class EnvironmentVariable
{
public:
    // The old state is saved in the initializer list, before set() changes it. Whether the
    // variable was set is asked separately, because qgetenv() returns an empty array both for an
    // unset variable and for an empty one.
    EnvironmentVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvironmentVariable() { set(m_saved); }

private:
    void set(const std::optional<QByteArray> &value)
    {
        // No value means unset, which is not the same as set to empty; the path test tries both.
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    const char *m_name;
    std::optional<QByteArray> m_saved;
};

TEST(JsonFileDefaultsPathTest, FollowsXdgConfigHomeWithConfigInHomeAsFallback)
{
    // A fixed HOME makes the fallback path the same on every machine. Declared outside the loop,
    // it stays in force for all the cases.
    const EnvironmentVariable home("HOME", QByteArray("/home/someone"));
    const QString fallback = QStringLiteral("/home/someone/.config/dropkiln/settings.json");
    // Only an absolute folder is used, and a slash at its end is not doubled. Unset, empty and
    // relative values lead to the same fallback.
    const QList<std::pair<std::optional<QByteArray>, QString>> cases{
        {QByteArray("/etc/xdg-user"), QStringLiteral("/etc/xdg-user/dropkiln/settings.json")},
        {QByteArray("/tmp/config/"), QStringLiteral("/tmp/config/dropkiln/settings.json")},
        {std::nullopt, fallback},
        {QByteArray(""), fallback},
        {QByteArray("relative/config"), fallback},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.value_or("(unset)").toStdString());
        // Destroyed at the end of each round, so every case starts from the variable's original
        // state.
        const EnvironmentVariable configHome("XDG_CONFIG_HOME", value);
        EXPECT_EQ(JsonFileDefaults::standardFilePath(), expected);
    }
}

} // namespace

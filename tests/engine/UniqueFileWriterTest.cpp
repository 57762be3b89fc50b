/*
 * Tests a writer that stores bytes under the first free name of a numbered sequence. The opening
 * tests check how a name is composed and shortened, without touching the disk. The rest write into
 * temporary folders, several of them looping over `namings` so that the strategies in that table
 * meet the same conditions: taken names, rival threads, a failing write and a killed process.
 * Writes that end the process or filter its calls run in a death-test child, so those limits stay
 * there and the parent inspects the folder afterwards.
 */
#include "engine/UniqueFileWriter.h"
#include "engine/BatchConverter.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "FileSystemLimits.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

TEST(UniqueFileWriter, NamesFollowTheCounterSequence)
{
    // Counter 1 stands for the plain name; from 2 on the counter goes after a space, in front of
    // the extension.
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("photo-1280px.jpeg"), 1),
              QByteArray("photo-1280px.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("photo-1280px.jpeg"), 2),
              QByteArray("photo-1280px 2.jpeg"));
    // The last dot starts the extension, so the counter lands after "a.b-64px" and not after "a".
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("a.b-64px.png"), 10),
              QByteArray("a.b-64px 10.png"));
}

TEST(UniqueFileWriter, CountersLeavePercentSignsAlone)
{
    // If the name were built by filling placeholders, as QString::arg does, the "%1" that belongs
    // to the name would be replaced by the counter.
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("scan%1-1280px.jpeg"), 2),
              QByteArray("scan%1-1280px 2.jpeg"));
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("a%2Bb-1280px.%3"), 3),
              QByteArray("a%2Bb-1280px 3.%3"));
    // Without a dot there is no extension, so the counter ends the name.
    EXPECT_EQ(UniqueFileWriter::candidateName(OutputFileName::fromName("%1%2"), 4),
              QByteArray("%1%2 4"));
}

TEST(UniqueFileWriter, NamesTooLongForTheFileSystemLoseTheEndOfTheirStem)
{
    // The tag and the extension take 5 + 4 = 9 bytes, and a counter of 2 adds 2 more. The stem
    // gets what is left: with a limit of 14 and counter 2 that is 14 - 11 = 3 bytes, "pho".
    const OutputFileName photo{"photo", "-64px", ".png"};
    const struct
    {
        const char *what;
        OutputFileName name;
        int n;
        // The limit is in bytes, not characters, and covers the whole name. In the "caf\xc3\xa9s"
        // rows a limit of 13 leaves 4 bytes, which would split the two-byte character, so the stem
        // stops at 3; a limit of 14 leaves 5 and keeps it.
        qsizetype nameMax;
        // Holds nullopt when even an empty stem leaves the name too long: the tag and extension
        // need 9 bytes, so a limit of 8 has no answer.
        std::optional<QByteArray> expected;
    } cases[] = {
        {"fits", photo, 1, 15, QByteArray("photo-64px.png")},
        {"one byte short", photo, 1, 13, QByteArray("phot-64px.png")},
        {"the counter counts", photo, 2, 14, QByteArray("pho-64px 2.png")},
        {"only the stem goes", photo, 1, 9, QByteArray("-64px.png")},
        {"not even the tag and extension fit", photo, 1, 8, std::nullopt},
        {"never half a character",
         {"caf\xc3\xa9s", "-64px", ".png"},
         1,
         13,
         QByteArray("caf-64px.png")},
        {"a whole character fits",
         {"caf\xc3\xa9s", "-64px", ".png"},
         1,
         14,
         QByteArray("caf\xc3\xa9-64px.png")},
        {"four-byte characters",
         {"\xf0\x9f\x93\xb7\xf0\x9f\x93\xb7", "-64px", ".png"},
         1,
         16,
         QByteArray("\xf0\x9f\x93\xb7-64px.png")},
        {"bytes that are not UTF-8 are cut between",
         {"\xff\xfe\xe9\xe9", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff\xfe\xe9-64px.png")},
        {"a valid sequence among them is not split",
         {"\xff\xe2\x82\xac\xfe", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff-64px.png")},
        {"a broken sequence is only bytes",
         {"\xff\xe2\x82\xfe", "-64px", ".png"},
         1,
         12,
         QByteArray("\xff\xe2\x82-64px.png")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UniqueFileWriter::candidateName(c.name, c.n, c.nameMax), c.expected) << c.what;
}

namespace {

using UniqueFileWriter::Naming;

// Every way a file can get its name, so each is tested here whatever this machine's file
// systems support.
const std::pair<const char *, Naming> namings[] = {
    {"unnamed file", Naming::unnamedFile},
    {"hidden file, linked", Naming::temporaryLinked},
    {"hidden file, renamed without replacing", Naming::temporaryRenamed},
    {"hidden file, renamed over a placeholder", Naming::temporaryOverPlaceholder},
};

// Hidden shows leftover dot files and System shows dangling links, both of which a plain listing
// would leave out. Sorting by name lets callers compare with a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds this process's file size limit low for a scope, with SIGXFSZ ignored: a write past
// the limit then fails with EFBIG, partway through.
class FileSizeLimit
{
public:
    // Saves the old limit and signal action before changing them. The signal is ignored before the
    // limit drops, so no write can meet the low limit while the signal still kills. Both settings
    // belong to the whole process, other threads included.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_savedLimit);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_savedAction);
        // Lowers the soft limit alone. With the hard limit kept, the destructor can raise the soft
        // one again without privileges.
        const rlimit limit{bytes, m_savedLimit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the limit goes up first, while the signal is still ignored.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_savedLimit);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    // A copy would restore the saved state a second time, perhaps after something else had changed
    // it.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_savedLimit = {};
    struct sigaction m_savedAction = {};
};

// Writes 1 MiB under a file size limit of 16 KiB with SIGXFSZ at its default: the kernel
// ends the process in the middle of the data, once the first 16 KiB are written.
void writeUntilKilled(const QByteArray &folder, Naming naming)
{
    ::signal(SIGXFSZ, SIG_DFL);
    // The default action of SIGXFSZ also dumps core; a limit of zero keeps a core file from being
    // written.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The hard limit drops too, which cannot be undone without privileges, so this belongs in a
    // process that is about to end.
    const rlimit small{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    UniqueFileWriter::write(folder, OutputFileName::fromName("photo.jpeg"),
                            QByteArray(1024 * 1024, 'x'), naming);
}

// Writes "new" as photo.jpeg, with the calls the file system lacks refused; exits 0 when
// it was written.
void writeWithin(const FileSystemLimits &limits, const QByteArray &folder, qsizetype bytes)
{
    // The filter has to be in place before the write starts. Exit code 2 tells a kernel that
    // refuses filters from a failed write, which exits with 1.
    if (!imposeFileSystemLimits(limits)) {
        std::fputs("this kernel does not let a process filter its calls\n", stderr);
        std::_Exit(2);
    }
    try {
        UniqueFileWriter::write(folder, OutputFileName::fromName("photo.jpeg"),
                                QByteArray(bytes, 'x'));
        // _Exit skips the exit handlers and static destructors that the child shares with the test
        // program.
        std::_Exit(0);
    } catch (const FileSystemError &error) {
        std::fputs(error.what(), stderr);
        std::_Exit(1);
    }
}

// Sets the size limit and then hands over to writeWithin. Should the write survive or throw, that
// function exits with a code, which a test expecting death by signal does not accept.
void writeWithinUntilKilled(const FileSystemLimits &limits, const QByteArray &folder)
{
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit small{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    writeWithin(limits, folder, 1024 * 1024);
}

} // namespace

TEST(UniqueFileWriterDeathTest, FileSystemsWithoutUnnamedFilesGetWholeFilesOnly)
{
    // The three errors stand for unnamed files, hard links and renaming without replacing, in that
    // order; 0 marks what the row's label does not take away. No naming is passed to the writer
    // here, so it has to find a way that works by itself.
    const struct
    {
        const char *what;
        FileSystemLimits limits;
    } fileSystems[] = {
        {"no unnamed files (NFS, SMB, sshfs)", {EOPNOTSUPP, 0, 0}},
        {"no hard links either (vfat, exFAT)", {EOPNOTSUPP, EPERM, 0}},
        {"no rename without replacing either", {EOPNOTSUPP, ENOSYS, EINVAL}},
    };
    for (const auto &[what, limits] : fileSystems) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // Takes the plain name, so the write below has to move on to "photo 2.jpeg".
        ASSERT_TRUE(Fixtures::writeFile(dir.filePath(QStringLiteral("photo.jpeg")), "earlier"));

        EXPECT_EXIT(writeWithin(limits, folder, 3), ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(entries(dir.path()),
                  (QStringList{QStringLiteral("photo 2.jpeg"), QStringLiteral("photo.jpeg")}));
        EXPECT_EQ(Fixtures::readFile(dir.filePath(QStringLiteral("photo 2.jpeg"))), "xxx");
        EXPECT_EQ(Fixtures::readFile(dir.filePath(QStringLiteral("photo.jpeg"))), "earlier");

        // Killed in the middle of the data: whatever is left is hidden.
        EXPECT_EXIT(writeWithinUntilKilled(limits, folder), ::testing::KilledBySignal(SIGXFSZ), "");
        // A killed writer may or may not leave a hidden file, so the names are checked one by one
        // instead of against a fixed list. "photo 2.jpeg" comes from the completed write above.
        const QStringList after = entries(dir.path());
        for (const QString &name : after) {
            EXPECT_TRUE(name.startsWith(u'.') || name == u"photo 2.jpeg" || name == u"photo.jpeg")
                << name.toStdString();
        }
    }
}

TEST(UniqueFileWriter, NeverReplacesAnythingAndNeverFollowsLinks)
{
    for (const auto &[what, naming] : namings) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QString taken = dir.filePath(QStringLiteral("photo.jpeg"));
        // The temporary QFile closes at the end of the statement and leaves an empty file, which
        // must still be empty after the write.
        ASSERT_TRUE(QFile(taken).open(QIODevice::WriteOnly));
        // A dangling link under the next name: writing through it would create its target.
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(dir.filePath(QStringLiteral("photo 2.jpeg"))).constData()),
            0);
        // The first three names are now taken by a file, a dangling link and a folder, so the
        // first free counter is 4.
        QDir(dir.path()).mkdir(QStringLiteral("photo 3.jpeg"));

        const QString written = QFile::decodeName(UniqueFileWriter::write(
            QFile::encodeName(dir.path()), OutputFileName::fromName("photo.jpeg"), "new", naming));
        EXPECT_EQ(written, dir.filePath(QStringLiteral("photo 4.jpeg")));
        EXPECT_EQ(Fixtures::readFile(written), QByteArray("new"));
        EXPECT_TRUE(Fixtures::readFile(taken).isEmpty());
        EXPECT_FALSE(QFile::exists(target));
        // Nothing else is left: no temporary file, no placeholder.
        EXPECT_EQ(entries(dir.path()),
                  (QStringList{QStringLiteral("photo 2.jpeg"), QStringLiteral("photo 3.jpeg"),
                               QStringLiteral("photo 4.jpeg"), QStringLiteral("photo.jpeg")}));
    }
}

TEST(UniqueFileWriter, ConcurrentWritersOfOneNameAllKeepTheirFiles)
{
    for (const auto &[what, naming] : namings) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        constexpr int writers = 12;
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            // The counter and the naming are copied into the thread, as both change or end with
            // their loops. The folder is shared by reference, which holds because the threads are
            // joined before it is destroyed.
            threads.emplace_back([&dir, i, naming = naming] {
                UniqueFileWriter::write(QFile::encodeName(dir.path()),
                                        OutputFileName::fromName("same.png"), QByteArray::number(i),
                                        naming);
            });
        }
        for (auto &thread : threads)
            thread.join();

        const QStringList names = entries(dir.path());
        EXPECT_EQ(names.size(), writers);
        // Every writer stores its own number. A set of 12 distinct payloads therefore shows that
        // no file was overwritten or holds another writer's data.
        QSet<QByteArray> payloads;
        for (const QString &name : names) {
            EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
            payloads.insert(Fixtures::readFile(dir.filePath(name)));
        }
        EXPECT_EQ(payloads.size(), writers);
    }
}

TEST(UniqueFileWriter, AWriteThatFailsPartwayLeavesNothingBehind)
{
    for (const auto &[what, naming] : namings) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        {
            // The inner scope ends the limit before the folder is inspected. The data is 64 times
            // the limit, so the write fails after part of it is stored.
            const FileSizeLimit limit(16 * 1024);
            try {
                UniqueFileWriter::write(QFile::encodeName(dir.path()),
                                        OutputFileName::fromName("photo.jpeg"),
                                        QByteArray(1024 * 1024, 'x'), naming);
                // ADD_FAILURE records the failure without returning, so the remaining namings are
                // still tried.
                ADD_FAILURE() << "a write past the file size limit succeeded";
            } catch (const FileSystemError &error) {
                EXPECT_EQ(error.errorCode(), EFBIG);
            }
        }
        EXPECT_EQ(entries(dir.path()), QStringList());
    }
}

TEST(UniqueFileWriterDeathTest, AWriterKilledPartwayLeavesNoPartialFileUnderAnOutputName)
{
    for (const auto &[what, naming] : namings) {
        SCOPED_TRACE(what);
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // The child dies from the signal, so no exception is thrown and no cleanup code runs. The
        // parent then looks at what is left; an empty folder passes too.
        EXPECT_EXIT(writeUntilKilled(folder, naming), ::testing::KilledBySignal(SIGXFSZ), "");
        // A killed writer cannot clean up; what it leaves must be hidden and never look like
        // an output.
        for (const QString &name : entries(dir.path()))
            EXPECT_TRUE(name.startsWith(u'.')) << name.toStdString();
    }
}

TEST(UniqueFileWriter, AFolderThatIsNoFolderFails)
{
    QTemporaryDir dir;
    // A regular file given as the folder. The error has to name this path, not that of the output
    // wanted inside it.
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    try {
        UniqueFileWriter::write(QFile::encodeName(file), OutputFileName::fromName("x.png"), "data");
        FAIL() << "wrote into a file";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorCode(), ENOTDIR);
        EXPECT_EQ(error.path(), file);
    }
}

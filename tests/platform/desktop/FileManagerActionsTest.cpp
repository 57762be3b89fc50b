/*
 * Checks the entries that offer the program in the menus of three file managers: a KDE service
 * menu, a Thunar custom action and a Nautilus script. Installing is run against temporary data and
 * config folders, and the files found there are compared with the outcome's lists of written paths
 * and errors. Merging into Thunar's shared file is also tested by itself, since the user's own
 * actions live in it. The last test runs the generated script and a quoted command in a real shell
 * with awkward names.
 */
#include "platform/desktop/FileManagerActions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

namespace Actions = FileManagerActions;

// A file that cannot be opened gives no bytes, the same as an empty one, so a missing file shows
// up as a failed comparison.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can place a file deep in an empty home. The file is
// closed on return, so its bytes are on disk before anything else reads them.
void write(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// The unique ids of a uca.xml's actions, in order; nothing when it is not well-formed.
std::optional<QStringList> thunarActionIds(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    QStringList ids;
    // Reads to the end even when only the ids matter, because an error may come after the last
    // one. The ids found up to then are dropped in that case.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"unique-id")
            ids.append(reader.readElementText());
    }
    if (reader.hasError())
        return std::nullopt;
    return ids;
}

// A program that prints each argument it gets on a line of its own, NUL-terminated.
QString argumentPrinter(const QTemporaryDir &folder, const QString &name)
{
    const QString path = folder.filePath(name);
    // Ends each argument with a NUL because a file name may hold a newline but never a NUL. With
    // newlines, "line\nbreak.png" would look like two arguments.
    write(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n");
    // The owner's execute bit is needed for the script to be started by its path. Write permission
    // is dropped, so the contents have to be written before this.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

// A user's file with details that parsing and writing out again could change: escaped characters,
// a comment between actions, empty elements and tabs. Its two ids let the tests check that both
// actions survive in order.
const QByteArray userActions = R"(<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1234-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<description>Example &amp; &lt;more&gt;</description>
	<patterns>*</patterns>
	<startup-notify/>
	<directories/>
</action>
<!-- the user's own comment -->
<action>
	<name>Second</name>
	<unique-id>1234-2</unique-id>
	<command>true %F</command>
</action>
</actions>
)";

TEST(FileManagerActionsTest, InstallWritesOnlyIntoTheUsersFolders)
{
    QTemporaryDir home;
    // The roots are passed in, so the test does not touch the settings of whoever runs it.
    const Actions::Folders folders{home.filePath(QStringLiteral("data")),
                                   home.filePath(QStringLiteral("config"))};
    const Actions::Outcome outcome = Actions::install(folders, QStringLiteral("/usr/bin/dropkiln"));
    EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(u'\n').toStdString();
    // The order counts, because the list of written paths is compared as it stands. The service
    // menu comes first, which the validation test relies on.
    const QStringList expected = {
        home.filePath(QStringLiteral("data/kio/servicemenus/app.dropkiln.Dropkiln.desktop")),
        home.filePath(QStringLiteral("config/Thunar/uca.xml")),
        home.filePath(QStringLiteral("data/nautilus/scripts/Shrink with Dropkiln")),
    };
    EXPECT_EQ(outcome.written, expected);
    // KDE runs a service menu of the user's only when it is executable; Nautilus a script.
    EXPECT_TRUE(QFileInfo(expected[0]).isExecutable());
    EXPECT_TRUE(QFileInfo(expected[2]).isExecutable());
    EXPECT_EQ(thunarActionIds(contentsOf(expected[1])),
              QStringList{QStringLiteral("app.dropkiln.Dropkiln-shrink")});
    // Nothing else anywhere.
    QStringList everything;
    for (const QString &root : {folders.dataHome, folders.configHome}) {
        QDirIterator files(root, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            everything.append(files.next());
    }
    // A directory iterator promises no order, so both lists are sorted before they are compared.
    everything.sort();
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(everything, sorted);
}

// Thunar would expand a % in the program's path into file names.
TEST(FileManagerActionsTest, AProgramPathWithAPercentSignGetsNoThunarAction)
{
    QTemporaryDir home;
    const Actions::Outcome outcome =
        Actions::install({home.filePath(QStringLiteral("d")), home.filePath(QStringLiteral("c"))},
                         QStringLiteral("/opt/100%F/dropkiln"));
    // Only the Thunar action is left out; the service menu and the script are still written.
    EXPECT_EQ(outcome.written.size(), 2);
    // Fatal, because first() below needs an entry in the list.
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_TRUE(outcome.errors.first().contains(QStringLiteral("uca.xml")));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("c/Thunar/uca.xml"))));
}

TEST(FileManagerActionsTest, TheServiceMenuValidates)
{
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
    // A plain path, and one that must be quoted and escaped for an Exec value.
    for (const QString &program :
         {QStringLiteral("/usr/bin/dropkiln"), QStringLiteral("/opt/my apps/drop\"kiln$`\\%")}) {
        QTemporaryDir home;
        const Actions::Outcome outcome = Actions::install(
            {home.filePath(QStringLiteral("d")), home.filePath(QStringLiteral("c"))}, program);
        // Fatal for the same reason: the path handed to the validator is the first one written,
        // which is the service menu.
        ASSERT_FALSE(outcome.written.isEmpty());
        QProcess validate;
        validate.start(validator, {outcome.written.first()});
        ASSERT_TRUE(validate.waitForFinished(30'000));
        EXPECT_EQ(validate.exitCode(), 0)
            << program.toStdString() << ": " << validate.readAllStandardOutput().toStdString();
    }
}

TEST(FileManagerActionsTest, ThunarActionsAreMergedKeepingTheUsersOwn)
{
    const QString program = QStringLiteral("/usr/bin/dropkiln");
    const std::optional<QByteArray> merged = Actions::mergedThunarActions(userActions, program);
    ASSERT_TRUE(merged);
    EXPECT_EQ(thunarActionIds(*merged),
              (QStringList{QStringLiteral("1234-1"), QStringLiteral("1234-2"),
                           QStringLiteral("app.dropkiln.Dropkiln-shrink")}));
    // The user's actions, their escapes and comments, are left byte for byte.
    const QByteArray userPart = userActions.left(userActions.lastIndexOf("</actions>"));
    EXPECT_TRUE(merged->startsWith(userPart)) << merged->toStdString();
    // Installing again replaces ours rather than adding a second one.
    EXPECT_EQ(Actions::mergedThunarActions(*merged, program), merged);
    // A file with none yet.
    EXPECT_EQ(thunarActionIds(*Actions::mergedThunarActions({}, program)),
              QStringList{QStringLiteral("app.dropkiln.Dropkiln-shrink")});
}

TEST(FileManagerActionsTest, AThunarFileThatIsNotWellFormedIsLeftAlone)
{
    // The first case is cut off inside the first action's command. The second is well-formed XML,
    // but its root is not the list of actions, so it is refused as well.
    const struct
    {
        const char *what;
        QByteArray contents;
    } cases[] = {
        {"cut short", userActions.left(200)},
        {"another root", "<?xml version=\"1.0\"?><menu><action/></menu>"},
        {"not XML", "actions = [ ]"},
    };
    for (const auto &c : cases) {
        // The merge is asked first by itself and then through install(), which has to turn the
        // refusal into one error without writing the file.
        EXPECT_FALSE(Actions::mergedThunarActions(c.contents, QStringLiteral("/bin/x"))) << c.what;
        QTemporaryDir home;
        const QString uca = home.filePath(QStringLiteral("c/Thunar/uca.xml"));
        write(uca, c.contents);
        const Actions::Outcome outcome = Actions::install(
            {home.filePath(QStringLiteral("d")), home.filePath(QStringLiteral("c"))},
            QStringLiteral("/bin/x"));
        // Nothing may be written over the file, not even a fresh list of actions, since the user
        // may still want to mend it.
        EXPECT_EQ(contentsOf(uca), c.contents) << c.what;
        EXPECT_EQ(outcome.errors.size(), 1) << c.what;
        EXPECT_EQ(outcome.written.size(), 2) << c.what << ": the other two are written";
    }
}

// The script and Thunar's command hand each file over as one argument, whatever its name,
// and run the program whatever its path.
TEST(FileManagerActionsTest, NamesWithSpacesQuotesAndNewlinesReachTheProgramWhole)
{
    QTemporaryDir folder;
    // The program's own path holds spaces, an apostrophe, double quotes and a dollar sign, so
    // quoting it in only one of the usual ways would not be enough.
    const QString program = argumentPrinter(folder, QStringLiteral("it's a \"program\" $HOME"));
    // One name would run a command if a shell expanded it, one holds a newline, and "-n" looks
    // like an option. The files need not exist, since the program only prints its arguments.
    const QStringList files = {QStringLiteral("a b.png"), QStringLiteral("it's.png"),
                               QStringLiteral("$(touch pwned).png"),
                               QStringLiteral("line\nbreak.png"), QStringLiteral("-n")};
    const QString script = folder.filePath(QStringLiteral("script"));
    write(script, Actions::nautilusScript(program));
    QProcess run;
    // If the command inside the file name were run, it would create "pwned" in this folder, where
    // the check below looks for it.
    run.setWorkingDirectory(folder.path());
    // QProcess passes the arguments on without a shell of its own, so only the quoting inside the
    // script is being tested.
    run.start(QStringLiteral("/bin/sh"), QStringList{script} + files);
    ASSERT_TRUE(run.waitForFinished(10'000));
    const QByteArrayList printed = run.readAllStandardOutput().split('\0');
    QStringList received;
    // The output ends with a NUL, so splitting leaves an empty piece at the end: six arguments
    // give seven pieces. That last piece is dropped.
    for (const QByteArray &argument : printed.first(printed.size() - 1))
        received.append(QString::fromUtf8(argument));
    // The script puts "--" before the names, so that a file called "-n" is not read as an option.
    EXPECT_EQ(received, QStringList{QStringLiteral("--")} + files);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("pwned"))));

    // Thunar splits its command as a shell would: the quoted program stays one word.
    QProcess shell;
    // If the quoted path fell apart or $HOME were expanded, the shell would look for another
    // program and the output would not be the single argument "x".
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), Actions::shellQuoted(program) + QStringLiteral(" x")});
    ASSERT_TRUE(shell.waitForFinished(10'000));
    // Two bytes, the x and the NUL after it, so the length has to be given.
    EXPECT_EQ(shell.readAllStandardOutput(), QByteArray("x\0", 2));
}

} // namespace

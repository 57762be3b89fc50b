/*
 * Drives XdgAutostart against a temporary folder that stands in for the user's and the system's
 * autostart folders, so the real ones are not touched. The tests put programs and desktop entries
 * there, register or unregister, and then read the status back from what is on disk. A
 * parameterized fixture built on the same folders checks how single lines of an entry decide the
 * status. The remaining tests cover quoting of the Exec line and the cases in which registering
 * must report an error.
 */
#include "platform/desktop/XdgAutostart.h"

#include "platform/files/LocalPath.h"

#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Status = XdgAutostart::Status;

// Found by argument-dependent lookup, so it lives beside XdgAutostart, not in the anonymous
// namespace.
void PrintTo(Status status, std::ostream *out)
{
    // The enumerator's value is the index, so the names must stay in the order of Status, and a
    // status added there needs its name here.
    static const char *const names[] = {"notRegistered", "enabled", "requiresApproval", "notFound"};
    *out << names[static_cast<int>(status)];
}

namespace {

class XdgAutostartTest : public ::testing::Test
{
protected:
    // Only the system folder is made. The user folder stays missing, so registerProgram has to
    // cope with a first start, and one test can put a plain file in its place. EXPECT is used
    // because ASSERT returns from the function, which a constructor does not allow.
    XdgAutostartTest() { EXPECT_TRUE(QDir().mkpath(systemFolder())); }

    QString userFolder() const { return scratch.filePath(u"config/autostart"_s); }
    QString systemFolder() const { return scratch.filePath(u"xdg/autostart"_s); }

    // An executable file at name inside the scratch folder.
    QString makeProgram(const QString &name)
    {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        EXPECT_TRUE(Fixtures::writeFile(path, "#!/bin/sh\n"));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // GNOME is the current desktop in every test, which is what the OnlyShowIn and NotShowIn cases
    // are matched against. Building the object again for the same program gives the same folders,
    // so state carries over through the files alone.
    XdgAutostart autostart(const QString &program)
    {
        return XdgAutostart(userFolder(), {systemFolder()}, program, {u"GNOME"_s});
    }

    // The ASSERTs end only this helper, not the test that called it.
    void writeUserEntry(const QByteArray &contents)
    {
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        ASSERT_TRUE(Fixtures::writeFile(QDir(userFolder()).filePath(XdgAutostart::entryFileName()),
                                        contents));
    }

    // Removed with the fixture, which googletest builds anew for each test, so no entry leaks from
    // one test into the next.
    QTemporaryDir scratch;
};

TEST_F(XdgAutostartTest, registersAnEntryThatStartsThisProgram)
{
    const XdgAutostart login = autostart(makeProgram(u"bin/dropkiln"_s));
    EXPECT_EQ(login.status(), Status::notRegistered);

    // The result is an optional error: false means that it worked.
    ASSERT_FALSE(login.registerProgram());
    EXPECT_EQ(login.status(), Status::enabled);
    EXPECT_EQ(login.userEntryPath(), userFolder() + u"/app.dropkiln.Dropkiln.desktop"_s);
    const QString contents = QString::fromUtf8(Fixtures::readFile(login.userEntryPath()));
    EXPECT_TRUE(contents.startsWith(u"[Desktop Entry]\n"_s));
    EXPECT_TRUE(contents.contains(u"\nExec="_s + scratch.filePath(u"bin/dropkiln"_s) + u'\n'));

    ASSERT_FALSE(login.unregisterProgram());
    EXPECT_EQ(login.status(), Status::notRegistered);
    // With no system entry to override, unregistering leaves no user entry behind.
    EXPECT_FALSE(QFile::exists(login.userEntryPath()));
}

TEST_F(XdgAutostartTest, quotesAProgramPathWithReservedCharacters)
{
    // The slashes inside a name make nested folders, so reserved characters turn up in folder
    // names as well as in the file name. Together the names cover spaces, both quote marks,
    // dollar, backslash, percent, backtick and shell operators.
    const QStringList names = {u"my apps/drop kiln"_s, u"it's/\"quoted\"/$HOME/dropkiln"_s,
                               u"back\\slash/100%/dropkiln"_s, u"a`b`;c&d/(x)*?#~"_s};
    // Empty where the tool is not installed; the test then relies on the round trip through
    // status() alone.
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    for (const QString &name : names) {
        const XdgAutostart login = autostart(makeProgram(name));
        ASSERT_FALSE(login.registerProgram()) << name.toStdString();
        // Read back through the desktop entry's own unquoting, the path leads to the program.
        EXPECT_EQ(login.status(), Status::enabled) << name.toStdString();
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {login.userEntryPath()});
            ASSERT_TRUE(validate.waitForFinished());
            EXPECT_EQ(validate.exitCode(), 0)
                << name.toStdString() << ": " << validate.readAllStandardOutput().toStdString();
        }
    }
}

TEST_F(XdgAutostartTest, quotingFollowsTheExecRules)
{
    EXPECT_EQ(XdgAutostart::quotedExecProgram(u"/usr/bin/dropkiln"_s), u"/usr/bin/dropkiln"_s);
    EXPECT_EQ(XdgAutostart::quotedExecProgram(u"/opt/my apps/dropkiln"_s),
              u"\"/opt/my apps/dropkiln\""_s);
    EXPECT_EQ(XdgAutostart::quotedExecProgram(u"/opt/$x\\y/dropkiln"_s),
              u"\"/opt/\\$x\\\\y/dropkiln\""_s);
    EXPECT_EQ(XdgAutostart::quotedExecProgram(u"/opt/100%/dropkiln"_s), u"/opt/100%%/dropkiln"_s);
    EXPECT_EQ(XdgAutostart::execProgram(u"\"/opt/my apps/dropkiln\" --flag"_s),
              u"/opt/my apps/dropkiln"_s);
    EXPECT_EQ(XdgAutostart::execProgram(u"\"/opt/unterminated"_s), std::nullopt);
}

struct EntryCase
{
    const char *name;
    // Whole lines, each with its newline, placed after exec in the written entry.
    QByteArray extraLines;
    QByteArray exec; // "PROGRAM" stands for an existing program
    Status expected;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from XdgAutostartTest.
class XdgAutostartEntryTest : public XdgAutostartTest,
                              public ::testing::WithParamInterface<EntryCase>
{
};

TEST_P(XdgAutostartEntryTest, readsTheStatusFromTheEntry)
{
    const EntryCase &c = GetParam();
    const QString program = makeProgram(u"bin/dropkiln"_s);
    // A copy, because the parameter is const and the placeholder is replaced in place.
    QByteArray exec = c.exec;
    exec.replace("PROGRAM", program.toUtf8());
    writeUserEntry("[Desktop Entry]\nType=Application\nName=Dropkiln\n" + exec + c.extraLines);
    EXPECT_EQ(autostart(program).status(), c.expected);
}

// An entry need not name this very program: "sh -c true" counts as enabled because sh is found on
// the PATH. An entry that is switched off or not meant for GNOME gives requiresApproval, while one
// without a usable program gives notFound. In brokenQuoting the program does exist, so only the
// unclosed quote can cause notFound.
INSTANTIATE_TEST_SUITE_P(
    Entries, XdgAutostartEntryTest,
    ::testing::Values(
        EntryCase{"plain", "", "Exec=PROGRAM\n", Status::enabled},
        EntryCase{"programOnThePath", "", "Exec=sh -c true\n", Status::enabled},
        EntryCase{"hidden", "Hidden=true\n", "Exec=PROGRAM\n", Status::requiresApproval},
        EntryCase{"switchedOffInGnome", "X-GNOME-Autostart-enabled=false\n", "Exec=PROGRAM\n",
                  Status::requiresApproval},
        EntryCase{"onlyForAnotherDesktop", "OnlyShowIn=KDE;\n", "Exec=PROGRAM\n",
                  Status::requiresApproval},
        EntryCase{"onlyForThisDesktop", "OnlyShowIn=KDE;GNOME;\n", "Exec=PROGRAM\n",
                  Status::enabled},
        EntryCase{"notForThisDesktop", "NotShowIn=GNOME;\n", "Exec=PROGRAM\n",
                  Status::requiresApproval},
        EntryCase{"noExec", "", "", Status::notFound},
        EntryCase{"programGone", "", "Exec=/nonexistent/dropkiln\n", Status::notFound},
        EntryCase{"brokenQuoting", "", "Exec=\"PROGRAM\n", Status::notFound}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// Registering has to replace the old contents; a Hidden=true line left in place would keep the
// status at requiresApproval.
TEST_F(XdgAutostartTest, registeringAgainSwitchesAHiddenEntryBackOn)
{
    const QString program = makeProgram(u"bin/dropkiln"_s);
    writeUserEntry("[Desktop Entry]\nType=Application\nName=Dropkiln\nExec=" + program.toUtf8() +
                   "\nHidden=true\n");
    const XdgAutostart login = autostart(program);
    ASSERT_EQ(login.status(), Status::requiresApproval);
    ASSERT_FALSE(login.registerProgram());
    EXPECT_EQ(login.status(), Status::enabled);
}

TEST_F(XdgAutostartTest, unregisteringOverridesASystemEntry)
{
    const QString program = makeProgram(u"bin/dropkiln"_s);
    ASSERT_TRUE(Fixtures::writeFile(
        QDir(systemFolder()).filePath(XdgAutostart::entryFileName()),
        "[Desktop Entry]\nType=Application\nName=Dropkiln\nExec=" + program.toUtf8() + "\n"));
    const XdgAutostart login = autostart(program);
    // Enabled without any user entry, so deleting the user's file could not switch the program
    // off. That is why the status after unregistering is requiresApproval here and not
    // notRegistered.
    ASSERT_EQ(login.status(), Status::enabled);

    ASSERT_FALSE(login.unregisterProgram());
    EXPECT_EQ(login.status(), Status::requiresApproval);
    ASSERT_FALSE(login.registerProgram());
    EXPECT_EQ(login.status(), Status::enabled);
}

TEST_F(XdgAutostartTest, reportsWhatCouldNotBeWritten)
{
    // A file where the autostart folder should be: even root cannot write the entry.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(u"config"_s)));
    // Stands at the folder's own path, so neither creating the folder nor opening a file below it
    // can succeed.
    ASSERT_TRUE(Fixtures::writeFile(userFolder(), "not a folder"));
    const XdgAutostart login = autostart(makeProgram(u"bin/dropkiln"_s));

    const auto error = login.registerProgram();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.contains(login.userEntryPath())) << error->message.toStdString();
    EXPECT_EQ(login.status(), Status::notRegistered);
}

TEST_F(XdgAutostartTest, refusesAProgramPathThatNoExecLineCanHold)
{
    // A newline would end the Exec line in the middle of the path. In the second path the byte E9
    // is followed by a slash, which is not valid UTF-8.
    const QString paths[] = {
        scratch.filePath(u"new\nline/dropkiln"_s),
        // A folder whose name is not UTF-8, as the program is told it: the entry would start
        // a program of another name.
        LocalPath::display(QFile::encodeName(scratch.path()) + "/caf\xe9/dropkiln"),
    };
    for (const QString &path : paths) {
        const XdgAutostart login = autostart(path);
        // True means that an error came back. The check after it makes sure that the refusal left
        // no entry behind.
        EXPECT_TRUE(login.registerProgram()) << path.toStdString();
        EXPECT_FALSE(QFile::exists(login.userEntryPath())) << path.toStdString();
    }
}

} // namespace

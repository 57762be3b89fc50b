// Files handed to the tray application from outside: `dropkiln FILE...` while it runs and
// when none runs, an Open With through the desktop entry, names that are not UTF-8, and the
// result as a desktop notification where neither the icon nor the popover is in view.
#include "AppSession.h"
#include "support/Clipboard.h"
#include "support/Printers.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>

#include <dirent.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using OpenFilesTest = DropkilnSession;

// A name that is not UTF-8: "café x.png" in Latin-1.
const QByteArray latin1Name = "caf\xe9 x.png";
const QByteArray latin1Output = "caf\xe9 x-1280px.png";

// A PNG under a name of any bytes in the session's folder; returns its path's bytes.
QByteArray writePngNamed(Session &session, const QByteArray &name)
{
    const QString made = writePng(session, u"made.png"_s, Qt::magenta);
    const QByteArray path = QFile::encodeName(session.folder()) + '/' + name;
    EXPECT_EQ(std::rename(QFile::encodeName(made).constData(), path.constData()), 0);
    return path;
}

bool outputExists(Session &session, const QByteArray &name)
{
    const QByteArray path = QFile::encodeName(session.downloads()) + "/Dropkiln/" + name;
    return ::access(path.constData(), F_OK) == 0;
}

// The output folder's names as bytes (QDir leaves out names that are not UTF-8).
QList<QByteArray> outputNames(Session &session)
{
    QList<QByteArray> names;
    const QByteArray folder = QFile::encodeName(session.downloads()) + "/Dropkiln";
    if (DIR *entries = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(entries)) {
            if (entry->d_type == DT_REG)
                names.append(entry->d_name);
        }
        ::closedir(entries);
    }
    return names;
}

QProcessEnvironment debugLog()
{
    QProcessEnvironment environment;
    environment.insert(u"QT_LOGGING_RULES"_s, u"app.dropkiln.Dropkiln.shell.debug=true"_s);
    return environment;
}

// A later start with the arguments given, run from the session's folder by a shell, so
// relative paths and raw bytes (printf's octal escapes) reach it as a terminal would pass them.
Program &startFromShell(Session &session, const QString &command,
                        const QProcessEnvironment &extra = {})
{
    return session.launch(
        u"/bin/sh"_s, {u"-c"_s, u"cd \"$1\" && "_s + command, u"sh"_s, session.folder()}, extra);
}

TEST_F(OpenFilesTest, ALaterStartHandsItsFilesToTheRunningOneAsADrop)
{
    startWithTray();
    Program &notifications = session->launch(Tools::notificationServer());
    ASSERT_TRUE(waitUntil(
        *session, [&] { return notifications.hasLine(u"ready"); }, startDeadline,
        "the notification server is on the bus"));
    writePng(*session, u"red.png"_s, Qt::red);
    writeTextFile(*session, u"notes.txt"_s);
    writePngNamed(*session, latin1Name);

    // A relative path, a name that is not UTF-8, a text file, a file that is not there.
    Program &later = startFromShell(
        *session,
        Tools::dropkiln() + uR"sh( red.png "$(printf 'caf\351 x.png')" notes.txt missing.jpg)sh"_s);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return later.hasExited(); }, startDeadline, "the later start exits"));
    EXPECT_EQ(later.exitCode(), 0);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"1 of 3 images failed"_s); }, 10s,
        "the result counts the missing file as failed and leaves the text file out"));
    EXPECT_TRUE(logOf(*app).contains(u"Phase::processing(3)"_s));
    EXPECT_TRUE(outputExists(*session, "red-1280px.png"));
    EXPECT_TRUE(outputExists(*session, latin1Output)) << "named from the same bytes";
    EXPECT_EQ(outputNames(*session).size(), 2);
    EXPECT_FALSE(isShown(*session, u"popover"_s)) << "files do not open the popover";
    // The icon shows the result: no notification on top of it.
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"no notification"_s); }, 5s,
        "the result is judged in view"));
    EXPECT_FALSE(notifications.hasLine(u"notify"));
}

TEST_F(OpenFilesTest, AStartWithAFileWhenNoneRunsConvertsItInTheNewInstance)
{
    session = std::make_unique<Session>(SessionOptions::desktop());
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    const QString green = writePng(*session, u"green.png"_s, Qt::green);
    app = &session->launch(Tools::dropkiln(), {green}, debugLog());
    const QString output = session->downloads() + u"/Dropkiln/green-1280px.png"_s;
    ASSERT_TRUE(waitUntil(
        *session, [&] { return QFile::exists(output); }, startDeadline, "the output is written"));
    // One file: on the clipboard too, as a drop of one.
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"Saved and copied to clipboard"_s); }, 5s,
        "the result says it was copied"));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(Clipboard::read(*session, u"image/png"_s), written.readAll());
    EXPECT_TRUE(app->isRunning()) << "it stays, as the running instance";
    EXPECT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
        "its icon docks"));
}

// What a file manager's Open With runs: the desktop entry's Exec line, with the file as a
// file: URI (%U), percent-encoded where its name is not UTF-8.
TEST_F(OpenFilesTest, OpenWithThroughTheDesktopEntryConvertsTheFiles)
{
    const QString gio = QStandardPaths::findExecutable(u"gio"_s);
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed (libglib2.0-bin)";
    startWithTray();
    writePng(*session, u"blue.png"_s, Qt::blue);
    writePngNamed(*session, latin1Name);
    // The entry names the program without a path, as installed.
    QProcessEnvironment path;
    path.insert(u"PATH"_s, QFileInfo(Tools::dropkiln()).absolutePath() + u':' +
                               session->environment().value(u"PATH"_s));
    Program &launcher =
        startFromShell(*session,
                       gio + u" launch '"_s + QStringLiteral(DROPKILN_DESKTOP_ENTRY) +
                           uR"sh(' "$PWD/blue.png" "$PWD/$(printf 'caf\351 x.png')")sh"_s,
                       path);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return launcher.hasExited(); }, startDeadline, "gio launches it"));
    EXPECT_EQ(launcher.exitCode(), 0);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputNames(*session).size() == 2; }, 10s,
        "both outputs are written"));
    EXPECT_TRUE(outputExists(*session, "blue-1280px.png"));
    EXPECT_TRUE(outputExists(*session, latin1Output));
    // The result comes once both files are written, a moment after they show.
    EXPECT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"Saved 2 images"_s); }, 5s,
        "the result counts both"));
}

// Without a tray the window is the only thing of ours to see; once it is closed, the result
// of files handed over is a notification, whose action opens the output folder.
TEST_F(OpenFilesTest, WithNothingOfOursInViewTheResultIsANotification)
{
    const struct
    {
        const char *what;
        QStringList serverArguments;
        bool offersFolder;
    } cases[] = {
        {"a server with actions", {}, true},
        {"a server without actions", {u"--no-actions"_s}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        session = std::make_unique<Session>(SessionOptions{});
        ASSERT_TRUE(session->isReady()) << session->error().toStdString();
        Program &server = session->launch(Tools::notificationServer(), c.serverArguments);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return server.hasLine(u"ready"); }, startDeadline,
            "the notification server is on the bus"));
        // Opening a folder runs xdg-open; this one writes down what it was asked.
        const QString bin = session->folder() + u"/bin"_s;
        const QString opened = session->folder() + u"/opened.txt"_s;
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile xdgOpen(bin + u"/xdg-open"_s);
        ASSERT_TRUE(xdgOpen.open(QIODevice::WriteOnly));
        xdgOpen.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$E2E_OPENED\"\n");
        xdgOpen.close();
        xdgOpen.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = debugLog();
        environment.insert(u"PATH"_s, bin + u':' + session->environment().value(u"PATH"_s));
        environment.insert(u"E2E_OPENED"_s, opened);

        app = &session->launch(Tools::dropkiln(), {}, environment);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"window"_s); }, startDeadline,
            "the window maps at start"));
        // Escape goes to the window only once the window manager has given it the keyboard.
        const XWindow window = *windowWithRole(*session, u"window"_s, true);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return hasKeyboardFocus(*session, window); }, 5s,
            "the window has the keyboard"));
        session->input().key(u"Escape"_s);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return !isShown(*session, u"window"_s); }, 2s,
            "Escape closes the window"));

        const QString red = writePng(*session, u"red.png"_s, Qt::red);
        Program &later = session->launch(Tools::dropkiln(), {red});
        ASSERT_TRUE(waitUntil(
            *session, [&] { return server.hasLine(u"notify"); }, 10s, "a notification comes"));
        EXPECT_EQ(later.exitCode(), 0);
        const QStringList notice = server.lineStartingWith(u"notify ").value().split(u'|');
        ASSERT_EQ(notice.size(), 7) << notice.join(u'|').toStdString();
        EXPECT_EQ(notice[1], u"Dropkiln"_s);
        EXPECT_EQ(notice[3], u"Saved and copied to clipboard"_s);
        EXPECT_EQ(notice[6], u"app.dropkiln.Dropkiln"_s);
        EXPECT_FALSE(isShown(*session, u"window"_s)) << "files do not bring the window back";
        if (!c.offersFolder) {
            EXPECT_EQ(notice[5], QString()) << "no action where the server has none";
            continue;
        }
        EXPECT_EQ(notice[5], u"open-folder,Open output folder"_s);

        const QString id = notice[0].mid(QStringLiteral("notify ").size());
        server.writeLine("invoke " + id.toUtf8() + " open-folder");
        const QByteArray folder =
            QUrl::fromLocalFile(session->downloads() + u"/Dropkiln"_s).toEncoded();
        ASSERT_TRUE(waitUntil(
            *session,
            [&] {
                QFile file(opened);
                return file.open(QIODevice::ReadOnly) && file.readAll().trimmed() == folder;
            },
            5s, "the action opens the output folder"));
    }
}

} // namespace

// Proves each tool of the end-to-end harness on a real X server: the session and its
// components, XTEST input as a global drag watcher sees it, the drag sources, the tray
// hosts, the clipboard reader, and what a timed-out wait leaves behind.
#include "support/Clipboard.h"
#include "support/Printers.h"
#include "support/RootEventRecorder.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded shared machine, short enough to keep a failing run quick.
constexpr auto startDeadline = 10s;
// For answers from programs that are already up, where startDeadline also has to cover their
// launch.
constexpr auto reactionDeadline = 5s;

// Gives no value while no such window is viewable, so a wait can call it again and again until the
// window has been mapped.
std::optional<XWindow> viewableWindowTitled(Session &session, const QString &title)
{
    return session.x().findWindow(WindowQuery::withTitle(title).viewable());
}

// A failed ASSERT here returns from this helper alone: the test is marked as failed, but its body
// carries on.
void writePng(const QString &path, QColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
}

struct SessionCase
{
    const char *name;
    SessionOptions options;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const SessionCase &sessionCase, std::ostream *out)
{
    *out << sessionCase.name;
}

class SessionComponents : public ::testing::TestWithParam<SessionCase>
{
};

// Each selection name is compared with its option in both directions, so a component that runs
// without being asked for fails the test just as a missing one does.
TEST_P(SessionComponents, RunsExactlyTheComponentsAskedForInAnIsolatedHome)
{
    const SessionOptions options = GetParam().options;
    Session session(options);
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();

    EXPECT_EQ(session.x().selectionOwner("WM_S0").has_value(), options.windowManager);
    EXPECT_EQ(session.x().selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(), options.trayHost);
    EXPECT_EQ(session.x().selectionOwner("_NET_WM_CM_S0").has_value(), options.compositor);

    EXPECT_EQ(session.environment().value(QStringLiteral("HOME")), session.home());
    // Run as a child of the session, so it shows the folder that programs started there would
    // resolve, not just what the harness believes.
    EXPECT_EQ(
        QString::fromUtf8(
            session.run(QStringLiteral("xdg-user-dir"), {QStringLiteral("DOWNLOAD")}).trimmed()),
        session.downloads());
    struct stat runtime
    {
    };
    ASSERT_EQ(::stat(qPrintable(session.environment().value(QStringLiteral("XDG_RUNTIME_DIR"))),
                     &runtime),
              0);
    // The mask drops the file type bits that st_mode also carries. The XDG base directory
    // specification wants this folder open to its owner alone, hence 0700.
    EXPECT_EQ(runtime.st_mode & 0777, 0700u);
    // The private bus answers, and it is not the developer's.
    EXPECT_TRUE(session.busAddress().startsWith(QStringLiteral("unix:")));
    EXPECT_NE(session.busAddress(), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    // The bus daemon itself answers GetId, so a reply needs no other service on the bus; empty
    // output would mean that no reply came.
    EXPECT_FALSE(session
                     .run(QStringLiteral("dbus-send"),
                          {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.DBus"),
                           QStringLiteral("/org/freedesktop/DBus"),
                           QStringLiteral("org.freedesktop.DBus.GetId")})
                     .isEmpty());
}

// The names become part of the test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Harness, SessionComponents,
                         ::testing::Values(SessionCase{"Bare", SessionOptions::bare()},
                                           SessionCase{"WindowManager", SessionOptions{}},
                                           SessionCase{"WindowManagerTrayCompositor",
                                                       SessionOptions::desktop()}),
                         [](const ::testing::TestParamInfo<SessionCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(Session, LeavesNothingRunningWhenDestroyed)
{
    // Declared outside the inner block because they are checked after the session, and the program
    // it owns, have been destroyed at the end of that block.
    int display = -1;
    qint64 programPid = 0;
    QString folder;
    {
        Session session(SessionOptions::desktop());
        ASSERT_TRUE(session.isReady()) << session.error().toStdString();
        display = session.displayNumber();
        folder = session.folder();
        Program &program = session.launch(Tools::dragSource());
        // Waiting for the window makes sure that a live X client is there when the session is torn
        // down, not one that is still starting.
        ASSERT_TRUE(waitUntil(
            session, [&] { return program.hasLine(u"mapped"); }, startDeadline,
            "the drag source maps"));
        programPid = program.pid();
    }
    // Nothing may accept a connection on the old display number any more, and the server's lock
    // file must be gone too: display 99 would have had /tmp/.X99-lock.
    EXPECT_FALSE(X11Client(QStringLiteral(":") + QString::number(display)).isOpen());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/.X") + QString::number(display) +
                                   QStringLiteral("-lock")));
    // Signal 0 sends nothing and just looks the process up. An exited child that nobody has waited
    // for would still be found, so ESRCH also shows that it was reaped.
    EXPECT_TRUE(::kill(pid_t(programPid), 0) != 0 && errno == ESRCH);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

struct DragSourceCase
{
    const char *name;
    bool gtk;
};
void PrintTo(const DragSourceCase &sourceCase, std::ostream *out)
{
    *out << sourceCase.name;
}

class DragFromSource : public ::testing::TestWithParam<DragSourceCase>
{
};

// What the application's drag watcher relies on: an XTEST drag makes the source take
// XdndSelection and produces raw motion on the root window; the drop carries the files.
TEST_P(DragFromSource, XTestDragIsSeenOnTheRootAndDropsTheFiles)
{
    // Skipped before a session is made, so that a machine without GTK spends no time on starting
    // one.
    if (GetParam().gtk && !Tools::hasGtkDragSource())
        GTEST_SKIP() << "python3-gi with GTK 3 (gir1.2-gtk-3.0) is not installed";
    Session session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    const QString first = session.folder() + QStringLiteral("/first.png");
    // The space and the percent sign test the encoding: in the URI this name must read
    // second%2050%25.png.
    const QString second = session.folder() + QStringLiteral("/second 50%.png");
    writePng(first, Qt::red);
    writePng(second, Qt::blue);

    Program &target = session.launch(Tools::dragSource(),
                                     {QStringLiteral("--position"), QStringLiteral("700,300"),
                                      QStringLiteral("--title"), QStringLiteral("drop target"),
                                      QStringLiteral("--accept-drops")});
    const QStringList placement = {QStringLiteral("--position"),
                                   QStringLiteral("100,100"),
                                   QStringLiteral("--title"),
                                   QStringLiteral("drag source"),
                                   first,
                                   second};
    // Both sources take the same arguments and are expected to print the same lines, so the rest
    // of the test does not care which one runs; the GTK one is a script that needs the interpreter
    // in front.
    Program &source =
        GetParam().gtk
            ? session.launch(Tools::python(), QStringList{Tools::gtkDragSource()} + placement)
            : session.launch(Tools::dragSource(), placement);
    std::optional<XWindow> sourceWindow;
    std::optional<XWindow> targetWindow;
    // The two programs start side by side and may map in either order, so both windows are looked
    // up on every try.
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            sourceWindow = viewableWindowTitled(session, QStringLiteral("drag source"));
            targetWindow = viewableWindowTitled(session, QStringLiteral("drop target"));
            return sourceWindow && targetWindow;
        },
        startDeadline, "both windows are viewable"));

    // Listens before the first input is sent, since the counts at the end must include the press
    // and the whole movement.
    RootEventRecorder recorder(session.displayName());
    ASSERT_TRUE(recorder.isListening());
    // Each step waits for the programs' answer, not for time to pass: a loaded machine
    // only makes the test slower.
    session.input().moveTo(session.x().geometry(*sourceWindow).center());
    session.input().press();
    ASSERT_TRUE(waitUntil(
        session, [&] { return source.hasLine(u"pressed"); }, reactionDeadline,
        "the source sees the press"));
    // Moves in many small steps with the button held: toolkits begin a drag only after the pointer
    // has gone some distance from the press.
    session.input().moveSmoothly(session.x().geometry(*targetWindow).center());
    ASSERT_TRUE(waitUntil(
        session, [&] { return target.hasLine(u"drag-entered"); }, reactionDeadline,
        "the drag enters the target"));
    // Released only once the target has reported the drag, so the drop has a window to land in.
    session.input().release();

    ASSERT_TRUE(waitUntil(
        session, [&] { return target.hasLine(u"dropped"); }, reactionDeadline,
        "the target reports the drop"));
    ASSERT_TRUE(waitUntil(
        session, [&] { return source.hasLine(u"drag-finished"); }, reactionDeadline,
        "the source reports the end of its drag"));
    // The recorder is polled inside the condition, so its counts advance while the test waits. The
    // release is the last input sent, so once it is counted the earlier press and motion have been
    // read too.
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            recorder.poll();
            return recorder.rawButtonReleases() > 0;
        },
        reactionDeadline, "the root window sees the release"));

    // The files must come in the order the source was given them. As spaces inside names are
    // encoded, a plain space can only stand between two URIs.
    EXPECT_EQ(target.lineStartingWith(u"dropped").value(),
              QStringLiteral("dropped ") + QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded) +
                  QLatin1Char(' ') + QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded));
    EXPECT_EQ(source.lineStartingWith(u"drag-finished").value(),
              QStringLiteral("drag-finished copy"));
    EXPECT_EQ(recorder.dragSelectionTakes(), 1);
    // A lower bound, because the first move to the source can add raw motion to that of the drag;
    // presses and releases are exact.
    EXPECT_GE(recorder.rawMotions(), defaultMoveSteps);
    EXPECT_EQ(recorder.rawButtonPresses(), 1);
    EXPECT_EQ(recorder.rawButtonReleases(), 1);
}

INSTANTIATE_TEST_SUITE_P(Harness, DragFromSource,
                         ::testing::Values(DragSourceCase{"Qt", false},
                                           DragSourceCase{"Gtk", true}),
                         [](const ::testing::TestParamInfo<DragSourceCase> &param) {
                             return std::string(param.param.name);
                         });

TEST(Input, KeyChordsReachTheFocusedWindow)
{
    Session session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    Program &program =
        session.launch(Tools::dragSource(), {QStringLiteral("--title"), QStringLiteral("keys")});
    std::optional<XWindow> window;
    // Keys sent through XTEST go to whichever window holds the input focus. The focus may sit on a
    // child of the top-level window, so any descendant counts, and the window manager must call
    // the window active as well.
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            window = viewableWindowTitled(session, QStringLiteral("keys"));
            const std::optional<XWindow> focus = session.x().inputFocus();
            return window && session.x().activeWindow() == window && focus &&
                   session.x().isAncestorOrSelf(*window, *focus);
        },
        startDeadline, "the new window is active and focused"));

    // Each pair holds the chord to send and the line the program must print for it. Qt reports Tab
    // with Shift held as Backtab, so the two differ in more than spelling.
    const std::pair<const char *, const char *> chords[] = {
        {"Escape", "key Esc"}, {"ctrl+q", "key Ctrl+Q"}, {"shift+Tab", "key Shift+Backtab"}};
    for (const auto &[chord, expected] : chords) {
        ASSERT_TRUE(session.input().key(QLatin1String(chord))) << chord;
        EXPECT_TRUE(waitUntil(
            session, [&] { return program.hasLine(QString::fromLatin1(expected)); },
            reactionDeadline, expected));
    }
    // A key name that does not exist must be reported to the caller, or a typing mistake in a test
    // would look like a program ignoring its keys.
    EXPECT_FALSE(session.input().key(QStringLiteral("ctrl+NoSuchKey")));
}

// Docked icons are children of the tray, not top-level windows: they are found, their
// pixels read and clicks reach them.
TEST(TrayHosts, XEmbedIconDocksAtTheTopRightAndTakesClicks)
{
    Session session(SessionOptions::desktop());
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    Program &probe =
        session.launch(Tools::trayProbe(), {QStringLiteral("--colour"), QStringLiteral("#00c000")});
    std::optional<XWindow> icon;
    // Finding the icon is not enough: an icon that has not been docked could still be a child of
    // the root window, so its parent must be another window.
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            icon = session.x().findWindow(
                WindowQuery::withClass(QStringLiteral("e2e-tray-probe")).viewable());
            return icon && session.x().parent(*icon) != session.x().root();
        },
        startDeadline, "the probe's icon docks in the tray"));
    const QRect geometry = session.x().geometry(*icon);
    // The screen is 1280 pixels wide, so the icon must start within the top 32 rows and its right
    // edge must lie at 1216 or beyond.
    EXPECT_LE(geometry.top(), 32);
    EXPECT_GE(geometry.right(), 1280 - 64);

    std::optional<QColor> centre;
    // A window can be docked before it has painted, so its middle pixel is read until it fits.
    // #00c000 has a green value of 192 and no red or blue; the limits of 150 and 60 leave room for
    // small differences.
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            centre = session.x().pixel(*icon, QPoint(geometry.width() / 2, geometry.height() / 2));
            return centre && centre->green() > 150 && centre->red() < 60 && centre->blue() < 60;
        },
        reactionDeadline, "the docked icon shows its colour"));

    // The click lands on the same point that the probe must report in its line below, which shows
    // that the position arrives unchanged.
    session.input().click(geometry.center());
    ASSERT_TRUE(waitUntil(
        session, [&] { return probe.hasLine(u"activated"); }, reactionDeadline,
        "the click on the icon reaches the probe"));
    EXPECT_EQ(probe.lineStartingWith(u"activated").value(),
              QStringLiteral("activated trigger ") + QString::number(geometry.center().x()) +
                  QLatin1Char(' ') + QString::number(geometry.center().y()));
}

TEST(TrayHosts, StatusNotifierItemRegistersWithTheHostAndIsActivated)
{
    Session session(SessionOptions::bare());
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    Program &host = session.launch(Tools::sniHost());
    ASSERT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"ready"); }, startDeadline,
        "the host owns the watcher's name"));
    // Started only after the host has its name on the bus, so the watcher is there when the probe
    // looks for one.
    Program &probe = session.launch(Tools::trayProbe());
    ASSERT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"registered"); }, startDeadline,
        "the probe's item registers"));
    // Qt 6.4 registers its connection's unique name; the item is at the usual path.
    const QString registered = host.lineStartingWith(u"registered").value();
    // Unique bus names look like :1.7 and the last number depends on who connected before, so only
    // the fixed beginning is compared.
    EXPECT_TRUE(registered.startsWith(QStringLiteral("registered :1.")))
        << registered.toStdString();
    EXPECT_TRUE(registered.endsWith(QStringLiteral(" /StatusNotifierItem")))
        << registered.toStdString();

    // Hosts activate where the user clicked, so the pointer is there too.
    session.input().moveTo({300, 12});
    // The host reads commands from its input; this one makes it call Activate on the probe's item,
    // with the position to pass along.
    host.writeLine("activate 300 12");
    ASSERT_TRUE(waitUntil(
        session, [&] { return probe.hasLine(u"activated"); }, reactionDeadline,
        "Activate reaches the probe"));
    EXPECT_EQ(probe.lineStartingWith(u"activated").value(),
              QStringLiteral("activated trigger 300 12"));
    // The host hears back after the probe has acted.
    EXPECT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"activated :1."); }, reactionDeadline,
        "the host gets Activate's reply"));

    // Quitting ends the probe's bus connection and with it the unique name that the item was
    // registered under.
    probe.stop();
    EXPECT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"unregistered"); }, reactionDeadline,
        "the host forgets the item of a program that quit"));
}

// The argument here is an object path and names no program, so the host has to take the bus name
// from the sender of the call, in this case dbus-send itself.
TEST(TrayHosts, ItemRegisteredByObjectPathIsKnownByItsSender)
{
    Session session(SessionOptions::bare());
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    Program &host = session.launch(Tools::sniHost());
    ASSERT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"ready"); }, startDeadline,
        "the host owns the watcher's name"));
    // Waits for the reply and then exits, taking its connection along; the checks below use the
    // line the host has printed and need no living item.
    session.run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.kde.StatusNotifierWatcher"),
                 QStringLiteral("/StatusNotifierWatcher"),
                 QStringLiteral("org.kde.StatusNotifierWatcher.RegisterStatusNotifierItem"),
                 QStringLiteral("string:/org/ayatana/NotificationItem/probe")});
    ASSERT_TRUE(waitUntil(
        session, [&] { return host.hasLine(u"registered"); }, reactionDeadline,
        "the item registers"));
    const QString line = host.lineStartingWith(u"registered").value();
    EXPECT_TRUE(line.startsWith(QStringLiteral("registered :1.")));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" /org/ayatana/NotificationItem/probe")));
}

TEST(Clipboard, ReadsWhatTheOwnerOffersUnderEachType)
{
    Session session(SessionOptions::bare());
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    // The bytes of the file are kept for comparison, not its pixels, so an image that was encoded
    // again on the way would not pass.
    const QString path = session.folder() + QStringLiteral("/copied.png");
    writePng(path, Qt::green);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // With no owner yet, a read must give no value, which is different from an owner that offers
    // empty data.
    EXPECT_EQ(Clipboard::read(session, QStringLiteral("image/png")), std::nullopt);
    EXPECT_TRUE(Clipboard::types(session).isEmpty());

    // With -quiet xclip stays in the foreground, so the process the session started is the one
    // that serves the clipboard; by default it would move to the background.
    session.launch(QStringLiteral("xclip"),
                   {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                    QStringLiteral("clipboard"), QStringLiteral("-t"), QStringLiteral("image/png"),
                    QStringLiteral("-i"), path});
    ASSERT_TRUE(waitUntil(
        session, [&] { return session.x().selectionOwner("CLIPBOARD").has_value(); }, startDeadline,
        "xclip owns the clipboard"));

    EXPECT_EQ(Clipboard::read(session, QStringLiteral("image/png")), bytes);
    EXPECT_TRUE(Clipboard::types(session).contains("image/png"));
}

TEST(WaitUntil, TimeoutSavesTheScreenAndSaysWhatWasAwaited)
{
    Session session;
    ASSERT_TRUE(session.isReady()) << session.error().toStdString();
    Program &program = session.launch(Tools::dragSource(),
                                      {QStringLiteral("--title"), QStringLiteral("on screen")});
    ASSERT_TRUE(waitUntil(
        session, [&] { return program.hasLine(u"mapped"); }, startDeadline, "the window maps"));

    // The condition can never hold, so the wait has to run out. Its result is kept instead of
    // asserted, because the message is what the test examines.
    const ::testing::AssertionResult result = waitUntil(
        session, [] { return false; }, 50ms, "a thing that never happens");
    ASSERT_FALSE(result);
    const QString message = QString::fromStdString(result.message());
    EXPECT_TRUE(message.contains(QStringLiteral("a thing that never happens")));
    // The message must quote the title of the window, which is why the test first waited for that
    // window to map.
    EXPECT_TRUE(message.contains(QStringLiteral("\"on screen\"")));
    // The marker "screen: " is 8 characters long, so start is the first character of the path,
    // which runs to the end of that line.
    const qsizetype start = message.indexOf(QStringLiteral("screen: ")) + 8;
    const QString screenshot =
        message.mid(start, message.indexOf(QLatin1Char('\n'), start) - start);
    EXPECT_TRUE(screenshot.startsWith(session.folder()));
    // A file that is missing or cannot be decoded gives a null image of size 0 by 0, so comparing
    // the size also proves that the picture was saved, and saved for the whole screen.
    const QImage image(screenshot);
    EXPECT_EQ(image.size(), QSize(1280, 800));
}

} // namespace

// The tray application on a real X server: its icon in trayer, the popover, drops on the
// popover and on the icon, the clipboard, a second start, no tray, a StatusNotifierItem
// host. Each case runs in a session of its own.
#include "support/Clipboard.h"
#include "support/Printers.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr auto startDeadline = 10s;

// The application with its shell's log on, so a test can see the phases it shows.
Program &launchDropkiln(Session &session)
{
    QProcessEnvironment logging;
    logging.insert(u"QT_LOGGING_RULES"_s, u"app.dropkiln.Dropkiln.shell.debug=true"_s);
    return session.launch(Tools::dropkiln(), {}, logging);
}

// A window of ours by its role: "tray-icon", "popover", "drop-shelf".
std::optional<XWindow> windowWithRole(Session &session, const QString &role, bool viewable)
{
    for (XWindow window : session.x().findWindows(WindowQuery::withClass(u"dropkiln"_s))) {
        if (session.x().stringProperty(window, "WM_WINDOW_ROLE") == role &&
            (!viewable || session.x().isViewable(window)))
            return window;
    }
    return std::nullopt;
}

bool isShown(Session &session, const QString &role)
{
    return windowWithRole(session, role, true).has_value();
}

QString log(const Program &program)
{
    QFile file(program.stderrPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList outputs(Session &session)
{
    return QDir(session.downloads() + u"/Dropkiln"_s).entryList(QDir::Files, QDir::Name);
}

QString writePng(Session &session, const QString &name, QColor colour, QSize size = {64, 48})
{
    const QString path = session.folder() + u'/' + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

QPoint centreOf(const QRect &rect)
{
    return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
}

class TrayAppTest : public ::testing::Test
{
protected:
    // The application in a desktop with trayer, its icon docked.
    void startWithTray(SessionOptions options = SessionOptions::desktop())
    {
        session = std::make_unique<Session>(options);
        ASSERT_TRUE(session->isReady()) << session->error().toStdString();
        app = &launchDropkiln(*session);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
            "the icon docks in the tray"));
        icon = *windowWithRole(*session, u"tray-icon"_s, true);
        // The icon is drawn once it is docked; wait for its resting image.
        ASSERT_TRUE(waitUntil(
            *session, [this] { return !session->x().grab(icon).isNull(); }, startDeadline,
            "the icon can be grabbed"));
    }

    QRect iconGeometry() { return session->x().geometry(icon); }

    void openPopover()
    {
        session->input().click(centreOf(iconGeometry()));
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    }

    // Drags files from a drag source at the left of the screen and releases them at target.
    void dragFiles(const QStringList &files, QPoint target)
    {
        Program &source =
            session->launch(Tools::dragSource(), QStringList{u"--position"_s, u"40,300"_s} + files);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return source.hasLine(u"mapped"); }, startDeadline,
            "the drag source maps"));
        session->input().moveTo({80, 340});
        session->input().press();
        ASSERT_TRUE(waitUntil(
            *session, [&] { return source.hasLine(u"pressed"); }, 5s,
            "the drag source sees the press"));
        session->input().moveSmoothly(target);
        session->input().release();
        ASSERT_TRUE(waitUntil(
            *session, [&] { return source.hasLine(u"drag-finished"); }, 5s, "the drag ends"));
    }

    std::unique_ptr<Session> session;
    Program *app = nullptr;
    XWindow icon = 0;
};

TEST_F(TrayAppTest, StartsAsAnIconOnlyAndWritesNoSettings)
{
    startWithTray();
    EXPECT_FALSE(isShown(*session, u"popover"_s));
    EXPECT_FALSE(isShown(*session, u"drop-shelf"_s));
    EXPECT_FALSE(QFileInfo::exists(session->configHome() + u"/dropkiln/settings.json"_s));
    EXPECT_TRUE(app->isRunning());
}

TEST_F(TrayAppTest, TheIconOpensAndClosesThePopoverBelowIt)
{
    startWithTray();
    const QImage idle = session->x().grab(icon);
    openPopover();
    const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
    const QRect placed = session->x().geometry(popover);
    EXPECT_GE(placed.top(), iconGeometry().bottom()) << "below the icon";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(placed)) << "on screen";
    EXPECT_TRUE(waitUntil(
        *session,
        [&] {
            const std::optional<XWindow> focus = session->x().inputFocus();
            return focus && session->x().isAncestorOrSelf(popover, *focus);
        },
        2s, "the popover has the keyboard focus"));
    EXPECT_TRUE(waitUntil(
        *session, [&] { return session->x().grab(icon) != idle; }, 2s,
        "the icon shows the close symbol"));
    EXPECT_TRUE(session->x()
                    .atomListProperty(popover, "_NET_WM_STATE")
                    .value_or(QByteArrayList())
                    .contains("_NET_WM_STATE_SKIP_TASKBAR"));

    // A second click closes it, and the icon returns.
    session->input().click(centreOf(iconGeometry()));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "a second click closes the popover"));
    EXPECT_TRUE(waitUntil(
        *session, [&] { return session->x().grab(icon) == idle; }, 2s, "the icon returns to rest"));

    // Escape closes it.
    openPopover();
    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "Escape closes the popover"));

    // Clicking another window leaves it open.
    Program &other = session->launch(Tools::dragSource(),
                                     {u"--position"_s, u"40,500"_s, u"--title"_s, u"other"_s});
    ASSERT_TRUE(waitUntil(
        *session, [&] { return other.hasLine(u"mapped"); }, startDeadline, "another window maps"));
    openPopover();
    session->input().click({80, 540});
    ASSERT_TRUE(waitUntil(
        *session, [&] { return other.hasLine(u"pressed"); }, 2s,
        "the other window takes the click"));
    EXPECT_TRUE(isShown(*session, u"popover"_s));
}

TEST_F(TrayAppTest, ImagesDroppedOnThePopoverAreSavedAndTheResultShown)
{
    startWithTray();
    const QImage idle = session->x().grab(icon);
    openPopover();
    const QRect popover = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    const QString red = writePng(*session, u"red.png"_s, Qt::red, {640, 480});
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);

    // The drop zone is the popover's top part.
    dragFiles({red, blue}, popover.topLeft() + QPoint(popover.width() / 2, 60));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 2; }, 10s,
        "both outputs are written"));
    EXPECT_EQ(outputs(*session), (QStringList{u"blue-1280px.png"_s, u"red-1280px.png"_s}));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return log(*app).contains(u"Saved 2 images"_s); }, 5s,
        "the zone shows the result"));
    EXPECT_TRUE(log(*app).contains(u" → "_s)) << "the size line";
    EXPECT_TRUE(waitUntil(
        *session, [&] { return log(*app).contains(u"phase idle"_s); }, 4s,
        "the result goes back to idle after two seconds"));
}

TEST_F(TrayAppTest, OneDroppedImageLandsOnTheClipboard)
{
    startWithTray();
    openPopover();
    const QRect popover = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    const QString green = writePng(*session, u"green.png"_s, Qt::green);

    dragFiles({green}, popover.topLeft() + QPoint(popover.width() / 2, 60));
    const QString output = session->downloads() + u"/Dropkiln/green-1280px.png"_s;
    ASSERT_TRUE(waitUntil(
        *session, [&] { return QFileInfo::exists(output); }, 10s, "the output is written"));
    ASSERT_TRUE(waitUntil(
        *session, [&] { return Clipboard::types(*session).contains("image/png"); }, 5s,
        "the clipboard offers the image"));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(Clipboard::read(*session, u"image/png"_s), written.readAll());
    EXPECT_EQ(Clipboard::read(*session, u"text/uri-list"_s).value_or(QByteArray()).trimmed(),
              QUrl::fromLocalFile(output).toEncoded());
}

TEST_F(TrayAppTest, ImagesDroppedOnTheIconAreSavedAndOtherFilesIgnored)
{
    startWithTray();
    const QString notes = session->folder() + u"/notes.txt"_s;
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image\n");
    }
    dragFiles({notes}, centreOf(iconGeometry()));
    EXPECT_FALSE(log(*app).contains(u"phase processing"_s));

    const QString red = writePng(*session, u"red.png"_s, Qt::red);
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);
    dragFiles({red, notes, blue}, centreOf(iconGeometry()));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 2; }, 10s,
        "the two images are written"));
    EXPECT_TRUE(log(*app).contains(u"phase processing 2"_s));
}

TEST_F(TrayAppTest, ASecondStartOpensTheFirstOnesPopover)
{
    startWithTray();
    Program &second = launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return second.hasExited(); }, 2s, "the second start exits"));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s,
        "the first one's popover opens"));
    EXPECT_TRUE(app->isRunning());
}

TEST_F(TrayAppTest, WithoutATrayTheWindowOpensAtEveryStart)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"window"_s); }, startDeadline,
        "the window maps at start"));
    const XWindow window = *windowWithRole(*session, u"window"_s, true);
    EXPECT_EQ(session->x().title(window), u"Dropkiln"_s);

    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"window"_s); }, 2s,
        "Escape closes the window"));
    Program &again = launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return again.hasExited(); }, 2s, "the second start exits"));
    EXPECT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"window"_s); }, 2s, "the window opens again"));
}

TEST_F(TrayAppTest, AStatusNotifierHostOpensThePopoverWhereItWasActivated)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    Program &host = session->launch(Tools::sniHost());
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host.hasLine(u"ready"); }, startDeadline,
        "the StatusNotifierItem host is on the bus"));
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host.hasLine(u"registered"); }, startDeadline,
        "the icon registers with the host"));
    EXPECT_FALSE(isShown(*session, u"window"_s));

    // A panel at the top: the click was at (900, 12), where the pointer is.
    session->input().moveTo({900, 12});
    host.writeLine("activate 900 12");
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    const QRect placed = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    EXPECT_LE(std::abs(placed.center().x() - 900), 2) << "centred under the click";
    EXPECT_GE(placed.top(), 12);
    EXPECT_LE(placed.top(), 40);
}

} // namespace

/*
 * Drives the tray application from outside, through X11 windows, simulated input, its log and its
 * output folder. A test first calls startWithTray, which fills the session, program and icon that
 * the other fixture methods rely on. Since the application runs as a separate process, steps are
 * followed by a wait for a visible effect before the next one begins. A drag has two halves,
 * beginDrag and finishDrag, so that a test can look at the screen while the button is held.
 */
#include "AppSession.h"

#include <QDir>
#include <QFile>
#include <QImage>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

Program &launchDropkiln(Session &session, const QProcessEnvironment &extra)
{
    QProcessEnvironment logging = extra;
    // Replaces any logging rules the caller passed in extra; its other variables are kept.
    logging.insert(
        u"QT_LOGGING_RULES"_s,
        u"app.dropkiln.Dropkiln.shell.debug=true\napp.dropkiln.Dropkiln.intake.debug=true\napp.dropkiln.Dropkiln.x11.debug=true"_s);
    return session.launch(Tools::dropkiln(), {}, logging);
}

// Returns the first match. With viewable false, a window that exists but is not on screen counts
// too.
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

bool hasKeyboardFocus(Session &session, XWindow window)
{
    const std::optional<XWindow> focus = session.x().inputFocus();
    // The focus may sit on a child of the window, so an exact comparison would miss it.
    return focus && session.x().isAncestorOrSelf(window, *focus);
}

// Reads the whole file anew at each call, so it can be polled while the program runs. A file that
// cannot be opened gives an empty string.
QString logOf(const Program &program)
{
    QFile file(program.stderrPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList outputs(Session &session)
{
    // A folder that does not exist yet gives an empty list, so tests can poll before the first
    // output.
    return QDir(session.downloads() + u"/Dropkiln"_s).entryList(QDir::Files, QDir::Name);
}

QString writePng(Session &session, const QString &name, QColor colour, QSize size)
{
    const QString path = session.folder() + u'/' + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

QString writeTextFile(Session &session, const QString &name)
{
    const QString path = session.folder() + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("not an image\n");
    return path;
}

QPoint centreOf(const QRect &rect)
{
    // Halves are rounded down: a 25 by 25 rectangle at (10, 20) gives (22, 32).
    return rect.topLeft() + QPoint(rect.width() / 2, rect.height() / 2);
}

// A failed ASSERT leaves just this method, not the calling test, which runs on unless it checks
// for a fatal failure.
void DropkilnSession::startWithTray(SessionOptions options, const QByteArray &settingsJson)
{
    // The new session is built before the assignment destroys an old one; a test that starts twice
    // resets the pointer first to keep them from overlapping.
    session = std::make_unique<Session>(options);
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    if (!settingsJson.isEmpty()) {
        ASSERT_TRUE(QDir().mkpath(session->configHome() + u"/dropkiln"_s));
        // Closed at the end of this block, which puts the buffered text on disk before the
        // application starts.
        QFile settings(session->configHome() + u"/dropkiln/settings.json"_s);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(settingsJson);
    }
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
        "the icon docks in the tray"));
    icon = *windowWithRole(*session, u"tray-icon"_s, true);
}

QRect DropkilnSession::iconGeometry()
{
    return session->x().geometry(icon);
}

void DropkilnSession::openPopover()
{
    session->input().click(centreOf(iconGeometry()));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
    // A window can be mapped before it gets the focus, and keys sent in between would go
    // elsewhere.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return hasKeyboardFocus(*session, popover); }, 2s,
        "the popover has the keyboard focus"));
}

Program &DropkilnSession::beginDrag(const QStringList &files)
{
    // A new source for each drag, so lines printed during an earlier drag cannot satisfy the
    // waits.
    Program &source =
        session->launch(Tools::dragSource(), QStringList{u"--position"_s, u"40,300"_s} + files);
    EXPECT_TRUE(waitUntil(
        *session, [&] { return source.hasLine(u"mapped"); }, startDeadline,
        "the drag source maps"));
    // With the source placed at (40, 300), this point lies 40 pixels in from its corner both ways.
    // The pointer moves on, 320 pixels right and 60 down, after the source has reported the press.
    session->input().moveTo({80, 340});
    session->input().press();
    EXPECT_TRUE(waitUntil(
        *session, [&] { return source.hasLine(u"pressed"); }, 5s,
        "the drag source sees the press"));
    session->input().moveSmoothly({400, 400});
    return source;
}

void DropkilnSession::finishDrag(Program &source, QPoint target, bool expectTaken)
{
    session->input().moveSmoothly(target);
    if (expectTaken) {
        EXPECT_TRUE(waitUntil(
            *session,
            [&] {
                const QStringList lines = source.lines().filter(u"drag-action"_s);
                // The last report decides, as windows crossed on the way may have answered
                // differently.
                return !lines.isEmpty() && lines.last() == u"drag-action copy"_s;
            },
            2s, "the target takes the drag"));
    }
    // Releasing before the target has accepted could end the drag without a drop.
    session->input().release();
    EXPECT_TRUE(waitUntil(
        *session, [&] { return source.hasLine(u"drag-finished"); }, 5s, "the drag ends"));
}

void DropkilnSession::dragFiles(const QStringList &files, QPoint target, bool expectTaken)
{
    finishDrag(beginDrag(files), target, expectTaken);
}

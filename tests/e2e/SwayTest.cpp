// The tray application on Wayland: a headless sway 1.7 whose swaybar shows the tray (a
// StatusNotifierItem host), the application on sway's X11 bridge. Sway refuses to run as
// root, so when the test is root the session runs as an unprivileged user (nobody), and the
// test reaches its X server once that user lets it in. The bar cannot be clicked here (a
// headless sway has no pointer, and Debian has no tool to give it one): the test makes
// swaybar's call, Activate at the point of the icon, as a click on it would. The keyboard is
// a virtual one (wtype); drags come through the X server's XTEST.
#include "AppSession.h"

#include "support/Measure.h"
#include "support/Program.h"
#include "support/X11Client.h"
#include "support/XTestInput.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr uid_t unprivilegedId = 65534; // nobody

const QRect screenRect(0, 0, 1280, 800);
constexpr int barHeight = 20; // at least; swaybar's height follows its font

// A headless sway with swaybar's tray and a virtual keyboard, its own session bus and
// XDG folders, run as an unprivileged user where the test is root.
class SwaySession
{
public:
    SwaySession() { m_error = start(); }
    ~SwaySession()
    {
        // The X connection goes first, while the X server still runs; then the programs, in
        // reverse order: the application before sway, sway before its bus.
        m_input.reset();
        m_x.reset();
        while (!m_programs.empty())
            m_programs.pop_back();
    }

    bool isReady() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QString folder() const { return m_folder.path(); }
    QString home() const { return m_folder.path() + u"/home"_s; }
    X11Client &x() { return *m_x; }
    XTestInput &input() { return *m_input; }

    Program &launch(const QString &name, const QString &executable, const QStringList &arguments,
                    const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = m_environment;
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        QStringList command = asUser(executable, arguments);
        const QString program = command.takeFirst();
        m_programs.push_back(std::make_unique<Program>(name, program, command, environment,
                                                       folder() + u'/' + name + u".stderr"_s));
        return *m_programs.back();
    }

    // Runs a program as the session's user to its end; true when it exits with 0. Its
    // standard output goes to output when given.
    bool run(const QString &executable, const QStringList &arguments, QByteArray *output = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        QStringList command = asUser(executable, arguments);
        process.start(command.takeFirst(), command);
        const bool ran = process.waitForFinished(10000) &&
                         process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (output)
            *output = process.readAllStandardOutput();
        return ran;
    }

    // Where sway places a window it manages whose title starts with title (Qt may add the
    // application's name); nothing for a window it does not manage, which is where the X
    // server says.
    std::optional<QRect> placedBySway(const QString &title)
    {
        QByteArray tree;
        if (!run(u"swaymsg"_s, {u"-t"_s, u"get_tree"_s}, &tree))
            return std::nullopt;
        std::optional<QRect> found;
        const std::function<void(const QJsonObject &)> visit = [&](const QJsonObject &node) {
            if (node.value(u"name"_s).toString().startsWith(title)) {
                const QJsonObject rect = node.value(u"rect"_s).toObject();
                found = QRect(rect.value(u"x"_s).toInt(), rect.value(u"y"_s).toInt(),
                              rect.value(u"width"_s).toInt(), rect.value(u"height"_s).toInt());
            }
            for (const char *children : {"nodes", "floating_nodes"}) {
                for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                    visit(child.toObject());
            }
        };
        visit(QJsonDocument::fromJson(tree).object());
        return found;
    }

    // What the compositor shows, taken by grim.
    QImage screenshot(const QString &name)
    {
        const QString path = folder() + u'/' + name + u".png"_s;
        if (!run(u"grim"_s, {path}))
            return {};
        if (const QString keep = qEnvironmentVariable("DROPKILN_E2E_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(path, keep + u"/Sway-"_s + name + u".png"_s);
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    // Polls condition until it holds or the deadline passes; then saves the screen.
    ::testing::AssertionResult waitUntil(const std::function<bool()> &condition,
                                         std::chrono::milliseconds deadline, const char *what)
    {
        const QDeadlineTimer timer(deadline);
        while (!condition()) {
            if (timer.hasExpired()) {
                screenshot(u"timeout"_s);
                m_keepFolder = true;
                return ::testing::AssertionFailure()
                       << "Timed out after " << deadline.count() << " ms waiting until " << what
                       << "\n  screen and logs: " << folder().toStdString();
            }
            pace(10ms);
        }
        return ::testing::AssertionSuccess();
    }

    void keepFolder() { m_keepFolder = true; }
    bool keepsFolder() const { return m_keepFolder; }

    // The environment the session's programs get.
    QProcessEnvironment environment() const { return m_environment; }

private:
    QStringList asUser(const QString &executable, const QStringList &arguments) const
    {
        if (!m_switchUser)
            return QStringList{executable} + arguments;
        const QString id = QString::number(unprivilegedId);
        return QStringList{u"setpriv"_s,
                           u"--reuid="_s + id,
                           u"--regid="_s + id,
                           u"--clear-groups"_s,
                           u"--pdeathsig"_s,
                           u"SIGKILL"_s,
                           u"--"_s,
                           executable} +
               arguments;
    }

    bool giveToUser(const QString &path, mode_t mode)
    {
        if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), mode) != 0)
            return false;
        return !m_switchUser ||
               ::chown(QFile::encodeName(path).constData(), unprivilegedId, unprivilegedId) == 0;
    }

    QString start()
    {
        m_switchUser = ::geteuid() == 0;
        m_folder.setAutoRemove(false);
        const QString runtime = folder() + u"/runtime"_s;
        if (!giveToUser(folder(), 0755) || !giveToUser(runtime, 0700) ||
            !giveToUser(home(), 0755) || !giveToUser(home() + u"/Downloads"_s, 0755) ||
            !giveToUser(home() + u"/.config"_s, 0755))
            return u"cannot prepare the session's folders"_s;
        QFile dirs(home() + u"/.config/user-dirs.dirs"_s);
        if (!dirs.open(QIODevice::WriteOnly))
            return u"cannot write user-dirs.dirs"_s;
        dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        dirs.close();

        m_environment = QProcessEnvironment();
        m_environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        m_environment.insert(u"HOME"_s, home());
        m_environment.insert(u"XDG_CONFIG_HOME"_s, home() + u"/.config"_s);
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        m_environment.insert(u"LANG"_s, u"C.UTF-8"_s);
        if (!run(u"test"_s, {u"-x"_s, Tools::dropkiln()}))
            return u"the session's user cannot run "_s + Tools::dropkiln();

        const QString bus = u"unix:path="_s + runtime + u"/bus"_s;
        Program &busDaemon =
            launch(u"dbus-daemon"_s, u"dbus-daemon"_s,
                   {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + bus});
        if (!waitUntil([&] { return QFile::exists(runtime + u"/bus"_s) || !busDaemon.isRunning(); },
                       5s, "the session bus listens") ||
            !busDaemon.isRunning())
            return u"the session bus did not start"_s;
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus);

        const QString config = folder() + u"/sway.config"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return u"cannot write the sway configuration"_s;
        file.write("output HEADLESS-1 resolution 1280x800 position 0 0\n"
                   "xwayland enable\n"
                   "exec echo \"$DISPLAY\" > " +
                   QFile::encodeName(folder()) +
                   "/display\n"
                   "bar {\n    position top\n    tray_output *\n"
                   "    colors {\n        background #000000\n    }\n}\n");
        file.close();
        QProcessEnvironment compositor;
        compositor.insert(u"WLR_BACKENDS"_s, u"headless"_s);
        compositor.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
        compositor.insert(u"WLR_RENDERER"_s, u"pixman"_s);
        Program &sway = launch(u"sway"_s, u"sway"_s, {u"-c"_s, config}, compositor);
        QString waylandDisplay;
        QString swaySocket;
        if (!waitUntil(
                [&] {
                    const QDir dir(runtime);
                    for (const QString &name : dir.entryList({u"wayland-?"_s}, QDir::System))
                        waylandDisplay = name;
                    for (const QString &name : dir.entryList({u"sway-ipc.*"_s}, QDir::System))
                        swaySocket = dir.filePath(name);
                    return (!waylandDisplay.isEmpty() && !swaySocket.isEmpty() &&
                            QFile::exists(folder() + u"/display"_s)) ||
                           !sway.isRunning();
                },
                30s, "sway listens") ||
            !sway.isRunning())
            return u"sway did not start"_s;
        QFile displayFile(folder() + u"/display"_s);
        if (!displayFile.open(QIODevice::ReadOnly))
            return u"sway did not say its X display"_s;
        const QString display = QString::fromUtf8(displayFile.readAll()).trimmed();
        m_environment.insert(u"WAYLAND_DISPLAY"_s, waylandDisplay);
        m_environment.insert(u"SWAYSOCK"_s, swaySocket);
        m_environment.insert(u"DISPLAY"_s, display);
        m_environment.insert(u"XDG_CURRENT_DESKTOP"_s, u"sway"_s);
        m_environment.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);

        // A keyboard for the seat for the whole session (a headless sway has none): it
        // presses a key nobody binds once its long pause ends, long after the test.
        launch(u"keyboard"_s, u"wtype"_s, {u"-s"_s, u"3600000"_s, u"-k"_s, u"F24"_s});
        // The X server starts with its first client; as root, the test is let in.
        // Xwayland may take a while to answer on a loaded machine.
        if (m_switchUser && !waitUntil([&] { return run(u"xhost"_s, {u"+SI:localuser:root"_s}); },
                                       30s, "the X server lets the test in"))
            return u"the X server does not let the test in"_s;
        m_x = std::make_unique<X11Client>(display);
        if (!m_x->display())
            return u"cannot open the X display "_s + display;
        m_input = std::make_unique<XTestInput>(m_x->display());
        if (!m_input->isAvailable())
            return u"the X server has no XTEST"_s;
        return {};
    }

    QTemporaryDir m_folder{QDir::tempPath() + u"/dropkiln-sway-XXXXXX"_s};
    bool m_switchUser = false;
    bool m_keepFolder = false;
    QString m_error;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<Program>> m_programs;
    std::unique_ptr<X11Client> m_x;
    std::unique_ptr<XTestInput> m_input;
};

std::optional<XWindow> windowWithRole(X11Client &x, const QString &role)
{
    for (XWindow window : x.findWindows(WindowQuery::withClass(u"dropkiln"_s))) {
        if (x.stringProperty(window, "WM_WINDOW_ROLE") == role && x.isViewable(window))
            return window;
    }
    return std::nullopt;
}

// The icon in the tray at the right end of the bar: the rightmost run of columns that differ
// from the bar's background.
QRect trayIconArea(const QImage &screen)
{
    if (screen.isNull())
        return {};
    const QRgb background = screen.pixel(screen.width() / 2, 2);
    const auto columnDiffers = [&](int x) {
        for (int y = 0; y < barHeight; ++y) {
            if (screen.pixel(x, y) != background)
                return true;
        }
        return false;
    };
    int right = screen.width() - 1;
    while (right > screen.width() / 2 && !columnDiffers(right))
        --right;
    int left = right;
    while (left > screen.width() / 2 && columnDiffers(left - 1))
        --left;
    if (right <= screen.width() / 2)
        return {};
    QRect area;
    for (int y = 0; y < barHeight; ++y) {
        for (int x = left; x <= right; ++x) {
            if (screen.pixel(x, y) != background)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

class SwayTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (!session)
            return;
        const QString folder = session->folder();
        const bool keep = HasFailure() || session->keepsFolder();
        session.reset();
        if (keep)
            std::cout << "Session files (logs, screenshots) kept in " << folder.toStdString()
                      << '\n';
        else
            QDir(folder).removeRecursively();
    }

    std::unique_ptr<SwaySession> session;
};

TEST_F(SwayTest, TheIconReadsAndThePopoverAndTheShelfOpenAtIt)
{
    const bool root = ::geteuid() == 0;
    for (const QString &tool :
         {u"sway"_s, u"swaybar"_s, u"Xwayland"_s, u"grim"_s, u"wtype"_s, u"dbus-send"_s,
          root ? u"xhost"_s : u"sway"_s, root ? u"setpriv"_s : u"sway"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool.toStdString() << " is not installed";
    }
    session = std::make_unique<SwaySession>();
    // A machine where the session's user cannot reach the build, or where XWayland never
    // answers that user (seen in a bare chroot), cannot run this case; nothing of ours has
    // run yet.
    if (!session->isReady() && (session->error().contains(u"cannot run"_s) ||
                                session->error().contains(u"does not let the test in"_s)))
        GTEST_SKIP() << session->error().toStdString();
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();

    QProcessEnvironment logging;
    logging.insert(
        u"QT_LOGGING_RULES"_s,
        u"app.dropkiln.Dropkiln.shell.debug=true\napp.dropkiln.Dropkiln.intake.debug=true\napp.dropkiln.Dropkiln.x11.debug=true"_s);
    logging.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    Program &app = session->launch(u"dropkiln"_s, Tools::dropkiln(), {}, logging);
    ASSERT_TRUE(session->waitUntil(
        [&] { return logOf(app).contains(u"Registered the status notifier item"_s); },
        startDeadline, "the icon registers with swaybar"));
    const QString service =
        logOf(app).section(u"Registered the status notifier item "_s, 1).section(u'\n', 0, 0);

    // swaybar draws the symbolic icon file as it is, on its black bar.
    QRect iconArea;
    double contrast = 0;
    const bool reads = session->waitUntil(
        [&] {
            const QImage screen = session->screenshot(u"icon"_s);
            iconArea = trayIconArea(screen);
            contrast = iconArea.isEmpty() ? 0.0 : glyphContrast(screen, iconArea, 2);
            return contrast >= 3.0;
        },
        startDeadline, "the icon reads at 3:1 against the bar");
    std::cout << "[ MEASURED ] Sway: icon against the bar " << contrast << ":1\n";
    ASSERT_TRUE(reads);
    // Where the bar ends, which the X server does not know.
    const QImage atRest = session->screenshot(u"bar"_s);
    int barBottom = 0;
    while (barBottom < 100 && atRest.pixel(640, barBottom) == atRest.pixel(640, 0))
        ++barBottom;

    // Before any click the shelf hangs from the right end of the screen's top: a drag from
    // an X11 program shows it there, and a drop on it is converted.
    const QString image = session->folder() + u"/red.png"_s;
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(image));
    QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    Program &source = session->launch(u"drag-source"_s, Tools::dragSource(),
                                      {u"--title"_s, u"source"_s, image}, logging);
    ASSERT_TRUE(session->waitUntil([&] { return source.hasLine(u"mapped"); }, startDeadline,
                                   "the drag source maps"));
    std::optional<XWindow> sourceWindow;
    ASSERT_TRUE(session->waitUntil(
        [&] {
            sourceWindow = session->x().findWindow(WindowQuery::withTitle(u"source"_s).viewable());
            return sourceWindow.has_value();
        },
        5s, "the drag source is viewable"));
    XTestInput &input = session->input();
    // Right after sway maps a window, XWayland may not yet send it the pointer: a press that
    // nobody heard is let go and made again, with the pointer moved onto the window anew.
    const QPoint inSource = centreOf(session->x().geometry(*sourceWindow));
    bool heard = false;
    for (int attempt = 0; attempt < 5 && !heard; ++attempt) {
        input.moveTo(inSource + QPoint(attempt % 2, 0));
        input.press();
        const QDeadlineTimer heardBy(1s);
        while (!(heard = source.hasLine(u"pressed")) && !heardBy.hasExpired())
            pace(10ms);
        if (!heard)
            input.release();
    }
    ASSERT_TRUE(heard) << "the drag source never heard a press";
    input.moveSmoothly(QPoint(900, 300));
    std::optional<XWindow> shelf;
    ASSERT_TRUE(session->waitUntil(
        [&] { return (shelf = windowWithRole(session->x(), u"drop-shelf"_s)).has_value(); }, 2s,
        "the shelf maps"));
    const QRect shelfRect = session->x().geometry(*shelf);
    // A window sway manages is where sway puts it, whatever the X server says.
    const std::optional<QRect> shelfBySway = session->placedBySway(u"Dropkiln drop shelf"_s);
    EXPECT_FALSE(shelfBySway) << "sway places the shelf at " << shelfBySway->x() << ","
                              << shelfBySway->y();
    EXPECT_LE(gapBetween(shelfRect, iconArea), 60) << "near the icon";
    EXPECT_GE(shelfRect.top(), barBottom) << "below the bar";
    EXPECT_TRUE(screenRect.contains(shelfRect)) << "wholly on screen";
    input.moveSmoothly(centreOf(shelfRect));
    ASSERT_TRUE(session->waitUntil([&] { return source.hasLine(u"drag-action copy"); }, 2s,
                                   "the shelf takes the drag"));
    input.release();
    const QString output = session->home() + u"/Downloads/Dropkiln/red-1280px.png"_s;
    EXPECT_TRUE(session->waitUntil([&] { return QFile::exists(output); }, 10s,
                                   "the dropped image is converted"));

    // swaybar's click: Activate at the pointer's place on the icon.
    const QPoint click = centreOf(iconArea);
    const auto activate = [&] {
        return session->run(u"dbus-send"_s,
                            {u"--session"_s, u"--type=method_call"_s, u"--dest="_s + service,
                             u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem.Activate"_s,
                             u"int32:"_s + QString::number(click.x()),
                             u"int32:"_s + QString::number(click.y())});
    };
    ASSERT_TRUE(activate());
    std::optional<XWindow> popover;
    ASSERT_TRUE(session->waitUntil(
        [&] { return (popover = windowWithRole(session->x(), u"popover"_s)).has_value(); }, 2s,
        "the click opens the popover"));
    const QRect placed = session->x().geometry(*popover);
    session->screenshot(u"popover"_s);
    const std::optional<QRect> popoverBySway =
        session->placedBySway(u"Dropkiln"_s); // the shelf is gone by now
    EXPECT_FALSE(popoverBySway) << "sway places the popover at " << popoverBySway->x() << ","
                                << popoverBySway->y();
    EXPECT_LE(gapBetween(placed, iconArea), 60) << "near the icon";
    EXPECT_GE(placed.top(), barBottom) << "below the bar";
    EXPECT_TRUE(screenRect.contains(placed)) << "wholly on screen";
    // The keyboard reaches it through the compositor: Escape closes it.
    ASSERT_TRUE(session->run(u"wtype"_s, {u"-k"_s, u"Escape"_s}));

    ASSERT_TRUE(
        session->waitUntil([&] { return !windowWithRole(session->x(), u"popover"_s).has_value(); },
                           2s, "Escape closes the popover"));
    // A second click on the icon closes it as well.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(
        session->waitUntil([&] { return windowWithRole(session->x(), u"popover"_s).has_value(); },
                           2s, "a click opens the popover again"));
    ASSERT_TRUE(activate());
    EXPECT_TRUE(
        session->waitUntil([&] { return !windowWithRole(session->x(), u"popover"_s).has_value(); },
                           2s, "a second click closes the popover"));
}

} // namespace

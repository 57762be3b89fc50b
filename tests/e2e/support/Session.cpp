/*
 * Builds a throwaway desktop for a test and tears it down again. The constructor goes step by
 * step: folders and environment, X server, bus, then the optional desktop programs, each waited
 * for until it shows it is ready. The steps share m_environment, which gains the display and the
 * bus address as they become known, so programs started later inherit both. The first failure sets
 * m_error and ends the setup; that text is also what readiness is judged by. Every long-running
 * program is owned by m_programs, whose order drives the shutdown.
 */
#include "Session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

namespace {

// Applies to each wait on its own, not to the whole setup.
constexpr int startDeadlineMs = 10'000;

// For display 54 this is /tmp/.X54-lock, the file in which an X server records its pid.
QString lockFile(int display)
{
    return QStringLiteral("/tmp/.X") + QString::number(display) + QStringLiteral("-lock");
}

// The process holding a display's lock file, if it is still alive.
std::optional<qint64> lockHolder(int display)
{
    QFile lock(lockFile(display));
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = lock.readAll().trimmed().toLongLong(&ok);
    // Signal 0 delivers nothing and only tests whether the pid exists. Only ESRCH counts as dead:
    // EPERM means the process lives but belongs to another user. A stale lock therefore does not
    // block its display number.
    if (!ok || pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return std::nullopt;
    return pid;
}

bool writeTextFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(contents) == contents.size();
}

// A session bus of our own without service activation: nothing on the machine (an
// accessibility bus, a settings daemon) is started behind the test's back.
QByteArray busConfiguration(const QString &socketFolder)
{
    // With unix:dir the daemon picks a socket name inside the folder itself, so the address is
    // known only once it has printed it.
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=") +
           socketFolder.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

// Outside a running test current_test_info() is null, and the result is then false.
bool currentTestFailed()
{
    return ::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure();
}

} // namespace

Session::Session(const SessionOptions &options)
    : m_folder(QDir::tempPath() + QStringLiteral("/dropkiln-e2e-XXXXXX"))
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return;
    }
    // The order matters: the X server and the bus need the folders and the environment from
    // prepareHome(), and the short-circuit keeps the first error.
    if (!prepareHome() || !startXServer() || !startBus())
        return;
    if (options.windowManager) {
        Program &openbox = start(QStringLiteral("openbox"), QStringLiteral("openbox"),
                                 {QStringLiteral("--sm-disable")});
        // Owning the selection is not enough for a window manager, so a probe window follows. The
        // programs started later then meet a working one.
        if (!waitForSelectionOwner("WM_S0", openbox) || !waitUntilManaging(openbox))
            return;
    }
    if (options.trayHost) {
        // Icons at the top right, near a screen edge, as in most panels.
        Program &trayer = start(
            QStringLiteral("trayer"), QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
             QStringLiteral("true"), QStringLiteral("--SetPartialStrut"), QStringLiteral("true"),
             QStringLiteral("--transparent"), QStringLiteral("false")});
        // Programs that look for a tray find it through this selection, so it must be owned before
        // a test starts them.
        if (!waitForSelectionOwner("_NET_SYSTEM_TRAY_S0", trayer))
            return;
    }
    if (options.compositor) {
        // An empty configuration: no shadows or fades of picom's own in screenshots.
        const QString configuration = folder() + QStringLiteral("/picom.conf");
        writeTextFile(configuration, {});
        Program &picom = start(QStringLiteral("picom"), QStringLiteral("picom"),
                               {QStringLiteral("--backend"), QStringLiteral("xrender"),
                                QStringLiteral("--config"), configuration});
        if (!waitForSelectionOwner("_NET_WM_CM_S0", picom))
            return;
    }
}

// The verdict is taken first. The test's own X objects go before the programs, because Xlib ends
// the process when its server disappears under an open connection; the input object goes before
// the client whose display it was given. Stopping in reverse order then leaves the X server for
// last.
Session::~Session()
{
    const bool keep = currentTestFailed() || !isReady();
    m_input.reset();
    m_x.reset();
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
        (*it)->stop();
    if (keep) {
        // Written after the stop, so the files include what the programs printed while shutting
        // down. Their stderr is already in the folder.
        for (const auto &program : m_programs) {
            writeTextFile(folder() + QLatin1Char('/') + program->name() + QStringLiteral(".stdout"),
                          program->standardOutput());
        }
        // Otherwise QTemporaryDir would delete the folder when the member is destroyed.
        m_folder.setAutoRemove(false);
        std::cerr << "Session files (logs, screenshots) kept in " << folder().toStdString() << '\n';
    }
}

QString Session::home() const
{
    return folder() + QStringLiteral("/home");
}

QString Session::configHome() const
{
    return home() + QStringLiteral("/.config");
}

QString Session::downloads() const
{
    return home() + QStringLiteral("/Downloads");
}

// Creates the folders and builds the environment that later programs inherit. Must run before
// anything is started, since start() passes on m_environment as it stands.
bool Session::prepareHome()
{
    const QString runtime = folder() + QStringLiteral("/runtime");
    const QString data = home() + QStringLiteral("/.local/share");
    const QString cache = home() + QStringLiteral("/.cache");
    const QString state = home() + QStringLiteral("/.local/state");
    for (const QString &path : {configHome(), data, cache, state, downloads(), runtime}) {
        if (!QDir().mkpath(path)) {
            m_error = QStringLiteral("cannot create ") + path;
            return false;
        }
    }
    // The XDG specification demands a runtime folder that only its owner can access (mode 0700).
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Where xdg-user-dir and QStandardPaths look for the Downloads folder.
    if (!writeTextFile(configHome() + QStringLiteral("/user-dirs.dirs"),
                       QByteArrayLiteral("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"))) {
        m_error = QStringLiteral("cannot write user-dirs.dirs");
        return false;
    }

    // Starts from the system's variables so that PATH and the locale survive; what ties a program
    // to the outer desktop is removed next.
    m_environment = QProcessEnvironment::systemEnvironment();
    // Nothing of the developer's own desktop may leak in.
    for (const char *name :
         {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER",
          "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "GDK_BACKEND"})
        m_environment.remove(QLatin1String(name));
    m_environment.insert(QStringLiteral("HOME"), home());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
    m_environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    m_environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    // Removed above and set here: Qt programs must use X11 whatever the developer's shell says.
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Keeps GTK programs from connecting to the accessibility bus.
    m_environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    return true;
}

bool Session::startXServer()
{
    // Start somewhere different for each process so that parallel runs on a shared
    // machine rarely meet; the lock file decides who really owns a display.
    const int first = 20 + int(::getpid() % 200);
    // For pid 1234 the first display is 20 + 34 = 54, and the attempts cover 54 to 93.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const int number = first + attempt;
        // Saves starting a server that would only exit at once. The display can still be taken
        // after this check, which the loop below handles.
        if (lockHolder(number))
            continue;
        const QString display = QStringLiteral(":") + QString::number(number);
        // The number in the name gives each attempt its own log file, so a failed one stays
        // readable.
        Program &xvfb = start(
            QStringLiteral("Xvfb-") + QString::number(number), QStringLiteral("Xvfb"),
            {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        const QDeadlineTimer deadline(startDeadlineMs);
        while (xvfb.isRunning() && !deadline.hasExpired()) {
            // Another server that won the race makes ours exit; until then only a lock
            // naming our own process proves the display is ours.
            if (lockHolder(number) == xvfb.pid()) {
                // The lock file appears before the server accepts connections, so opening may fail
                // at first. The client is then dropped and the next round tries again.
                auto client = std::make_unique<X11Client>(display);
                if (client->isOpen()) {
                    m_displayNumber = number;
                    m_x = std::move(client);
                    m_input = std::make_unique<XTestInput>(m_x->display());
                    // Set only once the display is proven to be ours; everything started from here
                    // on connects to it.
                    m_environment.insert(QStringLiteral("DISPLAY"), display);
                    if (!m_input->isAvailable()) {
                        m_error = QStringLiteral("the X server has no XTEST extension");
                        return false;
                    }
                    return true;
                }
            }
            pace(std::chrono::milliseconds(20));
        }
        // Reached when the server exited or ran out of time; a slow one must not linger while the
        // next number is tried.
        xvfb.stop();
    }
    m_error = QStringLiteral("no free display for Xvfb; see ") + folder();
    return false;
}

// Starts the daemon in the foreground, so that it stays our child and can be stopped, and takes
// the first line of its stdout as the address.
bool Session::startBus()
{
    const QString configuration = folder() + QStringLiteral("/bus.conf");
    if (!writeTextFile(configuration, busConfiguration(folder()))) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    Program &bus = start(QStringLiteral("dbus-daemon"), QStringLiteral("dbus-daemon"),
                         {QStringLiteral("--config-file=") + configuration,
                          QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    const QDeadlineTimer deadline(startDeadlineMs);
    while (bus.isRunning() && !deadline.hasExpired()) {
        const QStringList lines = bus.lines();
        // Only complete lines are returned, so a half-written address is not picked up.
        if (!lines.isEmpty()) {
            m_busAddress = lines.first().trimmed();
            m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
            return true;
        }
        pace(std::chrono::milliseconds(10));
    }
    m_error = QStringLiteral("dbus-daemon gave no address; see ") + bus.stderrPath();
    return false;
}

// Each program is held by pointer, so the returned reference stays valid while the vector grows.
// The name also forms the log file names and has to be unique within the session, or two programs
// would share a file.
Program &Session::start(const QString &name, const QString &executable,
                        const QStringList &arguments, const QProcessEnvironment &environment)
{
    const QString stderrPath = folder() + QLatin1Char('/') + name + QStringLiteral(".stderr");
    m_programs.push_back(
        std::make_unique<Program>(name, executable, arguments, environment, stderrPath));
    return *m_programs.back();
}

// Polls until the selection has an owner. Whose window it is is not checked: the display is new,
// so the program just started is the one expected. Gives up early when that program exits, instead
// of sitting out the deadline.
bool Session::waitForSelectionOwner(const char *selection, Program &owner)
{
    const QDeadlineTimer deadline(startDeadlineMs);
    while (owner.isRunning() && !deadline.hasExpired()) {
        if (m_x->selectionOwner(selection))
            return true;
        pace(std::chrono::milliseconds(20));
    }
    m_error = owner.name() + QStringLiteral(" did not take ") + QLatin1String(selection) +
              QStringLiteral("; see ") + owner.stderrPath();
    return false;
}

// Each probe gets 250 ms to receive _NET_FRAME_EXTENTS, so about 40 fit into the 10 seconds. The
// outer deadline is looked at only between probes and can be overrun by one attempt.
bool Session::waitUntilManaging(Program &windowManager)
{
    // openbox takes WM_S0 before it has entered its event loop, and a window mapped in
    // between is never managed: it stays unmapped for good. Only a window of our own that
    // it frames proves it is ready; one it dropped is replaced by the next.
    const QDeadlineTimer deadline(startDeadlineMs);
    while (windowManager.isRunning() && !deadline.hasExpired()) {
        const XWindow probe = m_x->mapProbeWindow();
        const QDeadlineTimer attempt(250);
        bool framed = false;
        while (!framed && !attempt.hasExpired()) {
            framed = m_x->cardinalProperty(probe, "_NET_FRAME_EXTENTS").has_value();
            if (!framed)
                pace(std::chrono::milliseconds(10));
        }
        // Destroyed whether framed or not, so that no probe is left on the screen of the test.
        m_x->destroyWindow(probe);
        if (framed)
            return true;
    }
    m_error = windowManager.name() + QStringLiteral(" did not manage a window; see ") +
              windowManager.stderrPath();
    return false;
}

Program &Session::launch(const QString &executable, const QStringList &arguments,
                         const QProcessEnvironment &extra)
{
    // The counter keeps names apart when a program is launched twice: /usr/bin/xclip becomes
    // xclip-1, then xclip-2.
    const QString name =
        QFileInfo(executable).fileName() + QLatin1Char('-') + QString::number(++m_launchCount);
    // A copy, so the extra variables reach this program only and not later ones.
    QProcessEnvironment environment = m_environment;
    const QStringList keys = extra.keys();
    for (const QString &key : keys)
        environment.insert(key, extra.value(key));
    return start(name, executable, arguments, environment);
}

// Blocks the caller and keeps the process out of m_programs, so it leaves no log files. After a
// timeout it is killed and the output up to then is returned; a program that cannot be started
// gives an empty result. The caller cannot tell these cases from a normal end.
QByteArray Session::run(const QString &executable, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(executable, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
    }
    return process.readAllStandardOutput();
}

// The counter keeps repeated names from overwriting each other: "menu" gives menu-1.png, then
// menu-2.png. It advances even when saving fails.
QString Session::saveScreenshot(const QString &name)
{
    const QString path = folder() + QLatin1Char('/') + name + QLatin1Char('-') +
                         QString::number(++m_screenshotCount) + QStringLiteral(".png");
    // m_x is null when the X server did not start, so this can also be called on a session that is
    // not ready.
    if (!m_x || !m_x->grab().save(path, "PNG"))
        return {};
    return path;
}

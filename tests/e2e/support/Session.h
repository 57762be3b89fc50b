#pragma once

#include "Program.h"
#include "X11Client.h"
#include "XTestInput.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// What runs in a session besides the X server and the D-Bus session bus.
struct SessionOptions
{
    bool windowManager = true; // openbox
    bool trayHost = false;     // trayer, an XEmbed tray at the top right of the screen
    bool compositor = false;   // picom with the xrender backend

    static SessionOptions bare() { return {false, false, false}; }
    static SessionOptions desktop() { return {true, true, true}; }
};

// A desktop session of its own for one test: Xvfb on a free display, a private D-Bus
// session bus, an isolated HOME and XDG folders, and optionally a window manager, a tray
// host and a compositor. Everything stops, in reverse order, when it is destroyed; after a
// failed test its folder (logs, screenshots) is kept and its path printed.
class Session
{
public:
    explicit Session(const SessionOptions &options = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // False when something could not be started; error() says what.
    bool isReady() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }

    QString displayName() const { return QStringLiteral(":") + QString::number(m_displayNumber); }
    int displayNumber() const { return m_displayNumber; }
    QString busAddress() const { return m_busAddress; }
    // The session's temporary folder; also where logs and failure screenshots go.
    QString folder() const { return m_folder.path(); }
    QString home() const;
    QString configHome() const;
    QString downloads() const;
    // The environment programs in the session get.
    const QProcessEnvironment &environment() const { return m_environment; }

    // Starts a program in the session; its stderr goes to <folder>/<name>.stderr.
    // Extra variables override the session's.
    Program &launch(const QString &executable, const QStringList &arguments = {},
                    const QProcessEnvironment &extra = {});
    // Runs a program to its end (at most timeoutMs) and returns its stdout.
    QByteArray run(const QString &executable, const QStringList &arguments, int timeoutMs = 5000);

    X11Client &x() { return *m_x; }
    XTestInput &input() { return *m_input; }

    // Saves the root window as <folder>/<name>.png and returns the path (empty on failure).
    QString saveScreenshot(const QString &name);

private:
    bool startXServer();
    bool startBus();
    bool prepareHome();
    Program &start(const QString &name, const QString &executable, const QStringList &arguments)
    {
        return start(name, executable, arguments, m_environment);
    }
    Program &start(const QString &name, const QString &executable, const QStringList &arguments,
                   const QProcessEnvironment &environment);
    bool waitForSelectionOwner(const char *selection, Program &owner);
    bool waitUntilManaging(Program &windowManager);

    QTemporaryDir m_folder;
    int m_displayNumber = -1;
    QString m_busAddress;
    QProcessEnvironment m_environment;
    QString m_error;
    std::vector<std::unique_ptr<Program>> m_programs; // in the order they started
    std::unique_ptr<X11Client> m_x;
    std::unique_ptr<XTestInput> m_input;
    int m_launchCount = 0;
    int m_screenshotCount = 0;
};

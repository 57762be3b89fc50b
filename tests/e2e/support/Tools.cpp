/*
 * Supplies the paths of the programs the tests start and tells whether the optional Python helpers
 * can run on this machine.
 */
#include "Tools.h"

#include <QFileInfo>
#include <QProcess>

namespace Tools {

QString dragSource()
{
    return QStringLiteral(DROPKILN_E2E_DRAG_SOURCE);
}

QString gtkDragSource()
{
    return QStringLiteral(DROPKILN_E2E_GTK_DRAG_SOURCE);
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

QString sniHost()
{
    return QStringLiteral(DROPKILN_E2E_SNI_HOST);
}

QString notificationServer()
{
    return QStringLiteral(DROPKILN_E2E_NOTIFICATION_SERVER);
}

QString atspiListener()
{
    return QStringLiteral(DROPKILN_E2E_ATSPI_LISTENER);
}

QString atspiBusLauncher()
{
    return QStringLiteral("/usr/libexec/at-spi-bus-launcher");
}

QString trayProbe()
{
    return QStringLiteral(DROPKILN_E2E_TRAY_PROBE);
}

QString dropkiln()
{
    return QStringLiteral(DROPKILN_E2E_BIN_DIR "/dropkiln");
}

namespace {

// module holds a namespace and a version parted by one space: "Gtk 3.0" becomes
// require_version('Gtk', '3.0') followed by an import of Gtk.
bool pythonImports(const QString &module)
{
    QProcess interpreter;
    interpreter.start(python(), {QStringLiteral("-c"),
                                 QStringLiteral("import gi; gi.require_version('%1', '%2'); "
                                                "from gi.repository import %1")
                                     .arg(module.section(u' ', 0, 0), module.section(u' ', 1, 1))});
    // A failed start or a run over 10 seconds fails the wait, a crash fails the exit status, and a
    // Python exception gives a non-zero exit code.
    return interpreter.waitForFinished(10000) && interpreter.exitStatus() == QProcess::NormalExit &&
           interpreter.exitCode() == 0;
}

} // namespace

bool hasGtkDragSource()
{
    static const bool available = pythonImports(QStringLiteral("Gtk 3.0"));
    return available;
}

bool hasAtspiListener()
{
    // Probed once per process, as a static. The file check comes first, so no interpreter is
    // started when the launcher is absent.
    static const bool available =
        QFileInfo(atspiBusLauncher()).isExecutable() && pythonImports(QStringLiteral("Atspi 2.0"));
    return available;
}

} // namespace Tools

#include "Tools.h"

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

QString trayProbe()
{
    return QStringLiteral(DROPKILN_E2E_TRAY_PROBE);
}

QString dropkiln()
{
    return QStringLiteral(DROPKILN_E2E_BIN_DIR "/dropkiln");
}

bool hasGtkDragSource()
{
    static const bool available = [] {
        QProcess interpreter;
        interpreter.start(python(), {QStringLiteral("-c"),
                                     QStringLiteral("import gi; gi.require_version('Gtk', '3.0'); "
                                                    "from gi.repository import Gtk")});
        return interpreter.waitForFinished(10000) &&
               interpreter.exitStatus() == QProcess::NormalExit && interpreter.exitCode() == 0;
    }();
    return available;
}

} // namespace Tools

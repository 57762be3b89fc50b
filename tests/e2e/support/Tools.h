#pragma once

#include <QString>

// Where the test tools and the application are in the build tree (bin/).
namespace Tools {

QString dragSource();
// The GTK twin of dragSource(): a Python script, run by python(); see hasGtkDragSource().
QString gtkDragSource();
// Debian's python3, which the python3-gi package serves (not a pyenv or venv one).
QString python();
QString sniHost();
// A desktop notification server (org.freedesktop.Notifications) that reports what it is told.
QString notificationServer();
// A Python script, run by python(), that listens on the accessibility bus as a screen reader
// does; see hasAtspiListener().
QString atspiListener();
// The AT-SPI bus launcher of at-spi2-core.
QString atspiBusLauncher();
QString trayProbe();
// bin/dropkiln, next to the tools; a suite using it adds add_dependencies(<suite> dropkiln).
QString dropkiln();

// Whether python3 with GTK 3 bindings is installed, for the GTK drag source.
bool hasGtkDragSource();
// Whether the AT-SPI bus launcher and python3 with AT-SPI bindings are installed.
bool hasAtspiListener();

} // namespace Tools

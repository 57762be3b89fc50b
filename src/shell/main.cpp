// dropkiln: the tray application. It takes no command-line options.
#include "platform/desktop/SingleInstance.h"
#include "platform/imaging/Imaging.h"
#include "platform/logging/LogCategories.h"
#include "shell/AppDelegate.h"
#include "shell/StatusItemController.h"

#include <QApplication>
#include <QThread>

int main(int argc, char **argv)
{
    // glibc gives each of libvips' many threads a malloc arena of its own, and each keeps
    // what a large decode freed: a 45-file mixed batch peaked at 510 MiB. One arena per
    // conversion worker peaks at 350 MiB, no slower (bench/README.md).
    Imaging::limitMallocArenas(QThread::idealThreadCount());
    // On a Wayland session, XWayland: only there can the popover and the shelf be placed
    // under the icon and drags of X11 programs be seen. A platform the user chose stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // libvips sets VIPSHOME while it starts: that must happen before any thread runs (Qt's
    // start one), or a getenv in another thread may read the environment as it is replaced.
    // Every change of the environment is above this line.
    try {
        Imaging::initialize();
    } catch (const ImagingError &error) {
        qCWarning(lcShell, "%s", qUtf8Printable(error.message())); // each image fails then
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dropkiln"));
    QApplication::setApplicationDisplayName(QStringLiteral("Dropkiln"));
    QApplication::setApplicationVersion(QStringLiteral(DROPKILN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.dropkiln.Dropkiln"));
    // The popover and the window come and go; the application lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance(QStringLiteral("app.dropkiln.Dropkiln"));
    if (!instance.claim())
        return 0; // the running instance shows itself

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     [&delegate] { delegate.statusItemController()->showInterface(); });
    return app.exec();
}

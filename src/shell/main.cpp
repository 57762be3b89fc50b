// dropkiln: the tray application. Files on its command line are converted in the running
// instance, as if they were dropped on it.
#include "platform/desktop/FileManagerActions.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/files/LocalPath.h"
#include "platform/imaging/Imaging.h"
#include "platform/logging/LogCategories.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchArguments.h"
#include "shell/StatusItemController.h"

#include <QApplication>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int installFileManagerActions()
{
    const FileManagerActions::Outcome outcome = FileManagerActions::install(
        FileManagerActions::fromEnvironment(), LocalPath::display(LocalPath::runningProgram()));
    for (const QString &path : outcome.written)
        print(stdout, QStringLiteral("Wrote ") + path + QLatin1Char('\n'));
    for (const QString &error : outcome.errors)
        print(stderr, QStringLiteral("dropkiln: ") + error + QLatin1Char('\n'));
    return outcome.errors.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const LaunchArguments launch = LaunchArguments::parse(arguments, LocalPath::currentDirectory());
    switch (launch.action) {
    case LaunchArguments::Action::help:
        print(stdout, LaunchArguments::usage());
        return 0;
    case LaunchArguments::Action::version:
        print(stdout, QStringLiteral("dropkiln " DROPKILN_VERSION "\n"));
        return 0;
    case LaunchArguments::Action::usageError:
        print(stderr, QStringLiteral("dropkiln: ") + launch.warnings.value(0) +
                          QStringLiteral("\n") + LaunchArguments::usage());
        return 2;
    case LaunchArguments::Action::installFileManagerActions:
        return installFileManagerActions();
    case LaunchArguments::Action::run:
        break;
    }
    for (const QString &warning : launch.warnings)
        print(stderr, QStringLiteral("dropkiln: ") + warning + QStringLiteral("; left out\n"));
    // Files were named, none of them local: that is no request to show the popover.
    if (launch.files.isEmpty() && !launch.warnings.isEmpty())
        return 1;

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
    if (!instance.claim(launch.files)) {
        // The running instance shows itself, or converts the files.
        if (instance.requestTaken() || launch.files.isEmpty())
            return 0;
        // A stopped or busy instance may still read the request once it runs again.
        print(stderr, QStringLiteral("dropkiln: the running Dropkiln did not answer; it may "
                                     "still convert the files once it runs again\n"));
        return 1;
    }

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    StatusItemController *controller = delegate.statusItemController();
    QObject::connect(&instance, &SingleInstance::activationRequested, controller,
                     [controller] { controller->showInterface(); });
    QObject::connect(
        &instance, &SingleInstance::filesOpened, controller,
        [controller](const QList<QByteArray> &paths) { controller->openFiles(paths); });
    if (!launch.files.isEmpty())
        controller->openFiles(launch.files);
    return app.exec();
}

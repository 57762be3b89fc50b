// A desktop notification server for end-to-end tests, on the session bus. It reports "ready"
// once it owns org.freedesktop.Notifications, then each notice as
// "notify ID|APP|ICON|SUMMARY|BODY|ACTION,LABEL,...|DESKTOP-ENTRY". Commands on stdin, one a
// line: "invoke ID ACTION" clicks a notice's action.
//
//   e2e-notification-server [--no-actions]
#include "NotificationServer.h"

#include "../Report.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QSocketNotifier>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    if (app.arguments().contains(QStringLiteral("--no-actions")))
        capabilities.removeAll(QStringLiteral("actions"));
    NotificationServer server(capabilities);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        report(QStringLiteral("error ") + bus.lastError().message());
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) { // the test went away
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QStringList words =
                QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            if (words.size() == 3 && words[0] == QLatin1String("invoke"))
                server.invoke(words[1].toUInt(), words[2]);
            else
                report(QStringLiteral("unknown-command ") + words.join(QLatin1Char(' ')));
        }
    });
    report(QStringLiteral("ready"));
    return app.exec();
}

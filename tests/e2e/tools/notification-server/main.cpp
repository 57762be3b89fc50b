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

    const auto input = readCommands([&server](const QString &line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("invoke"))
            server.invoke(words[1].toUInt(), words[2]);
        else
            report(QStringLiteral("unknown-command ") + words.join(QLatin1Char(' ')));
    });
    report(QStringLiteral("ready"));
    return app.exec();
}

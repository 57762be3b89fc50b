// A StatusNotifierItem watcher and host for end-to-end tests, on the session bus. It
// reports "ready" once it owns org.kde.StatusNotifierWatcher, then each item that
// registers. Commands on stdin, one a line: "activate X Y" clicks the newest item at
// (X, Y); "quit".
//
//   e2e-sni-host
#include "StatusNotifierWatcher.h"

#include "../Report.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdio>

namespace {

void handleCommand(const QString &line, StatusNotifierWatcher &watcher)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() == 3 && words.at(0) == QLatin1String("activate")) {
        watcher.activate(words.at(1).toInt(), words.at(2).toInt());
    } else if (words == QStringList{QStringLiteral("quit")}) {
        QCoreApplication::quit();
    } else if (!words.isEmpty()) {
        report(QStringLiteral("unknown-command ") + line);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        report(QStringLiteral("error no session bus"));
        return 1;
    }

    StatusNotifierWatcher watcher;
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        report(QStringLiteral("error ") + bus.lastError().message());
        return 1;
    }
    // The host side: a panel registers itself under a name of this form.
    const QString hostService = QStringLiteral("org.kde.StatusNotifierHost-") +
                                QString::number(QCoreApplication::applicationPid());
    bus.registerService(hostService);
    watcher.RegisterStatusNotifierHost(hostService);

    const auto input =
        readCommands([&watcher](const QString &line) { handleCommand(line, watcher); });
    report(QStringLiteral("ready"));
    return app.exec();
}

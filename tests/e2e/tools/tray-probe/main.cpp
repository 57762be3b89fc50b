// A tray icon for end-to-end tests of the harness: shows a QSystemTrayIcon filled with one
// colour and reports on stdout what reaches it: "tray-available 0|1" at start, then
// "activated trigger|double-click|middle-click|context X Y" with the pointer's position.
// Qt picks the StatusNotifierItem form when a watcher is on the session bus, else XEmbed.
//
//   e2e-tray-probe [--colour #rrggbb]
#include "../Report.h"

#include <QApplication>
#include <QColor>
#include <QCommandLineParser>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QString reasonName(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return QStringLiteral("trigger");
    case QSystemTrayIcon::DoubleClick:
        return QStringLiteral("double-click");
    case QSystemTrayIcon::MiddleClick:
        return QStringLiteral("middle-click");
    case QSystemTrayIcon::Context:
        return QStringLiteral("context");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCommandLineParser parser;
    const QCommandLineOption colour(QStringLiteral("colour"), QStringLiteral("Icon colour."),
                                    QStringLiteral("#rrggbb"), QStringLiteral("#d32f2f"));
    parser.addOption(colour);
    parser.process(app);

    QPixmap pixmap(64, 64);
    pixmap.fill(QColor::fromString(parser.value(colour)));
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("tray probe"));
    QObject::connect(
        &icon, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
            const QPoint pointer = QCursor::pos();
            report(QStringLiteral("activated ") + reasonName(reason) + QLatin1Char(' ') +
                   QString::number(pointer.x()) + QLatin1Char(' ') + QString::number(pointer.y()));
        });
    icon.show();
    report(QStringLiteral("tray-available ") +
           QString::number(QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0));
    return app.exec();
}

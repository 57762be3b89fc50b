// A drag source for end-to-end tests: a small window at a given position whose files are
// dragged as text/uri-list when it is pressed. It reports on stdout when it is mapped and
// when the drag ended, with the drop action: "mapped 0x...", "pressed",
// "drag-finished copy|move|link|none", and any key pressed in it: "key Ctrl+Q".
// With --accept-drops it is a drop target instead: "drag-entered", "dropped URL...".
//
//   e2e-drag-source [--position X,Y] [--title TITLE] [--accept-drops] FILE...
#include "DragSourceWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QPoint>
#include <QUrl>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption position(QStringLiteral("position"),
                                      QStringLiteral("Top-left corner of the window."),
                                      QStringLiteral("x,y"), QStringLiteral("100,100"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Window title."),
                                   QStringLiteral("title"), QStringLiteral("drag source"));
    const QCommandLineOption acceptDrops(QStringLiteral("accept-drops"),
                                         QStringLiteral("Be a drop target."));
    parser.addOptions({position, title, acceptDrops});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to drag."));
    parser.process(app);

    const QStringList coordinates = parser.value(position).split(QLatin1Char(','));
    if (coordinates.size() != 2)
        parser.showHelp(2);
    QList<QUrl> files;
    const QStringList paths = parser.positionalArguments();
    for (const QString &path : paths)
        files.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));

    DragSourceWindow window(parser.value(title), files, parser.isSet(acceptDrops));
    window.move(coordinates.at(0).toInt(), coordinates.at(1).toInt());
    window.show();
    return app.exec();
}

#include "platform/artwork/Artwork.h"

#include "platform/artwork/TintedSvgIconEngine.h"

#include <QFile>
#include <QHash>
#include <QPalette>

#include <algorithm>

namespace Artwork {

namespace {

const QString applicationId = QStringLiteral("app.dropkiln.Dropkiln");

// Only button symbols: where a symbol's colour carries meaning (the drop zone, the tray's
// states) a full-colour theme icon would be wrong, so those always use ours.
const QHash<QString, QString> &themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("folder"), QStringLiteral("folder-open")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
        {QStringLiteral("ellipsis"), QStringLiteral("overflow-menu")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
    };
    return names;
}

// A row of buttons drawn half in the theme's style and half in ours looks broken (Adwaita,
// for one, has a full-colour folder and exit icon but no edit icon), so the theme is used
// only where it has an icon for every button symbol.
bool themeCoversEveryButton()
{
    const QHash<QString, QString> &names = themeNames();
    return std::all_of(names.cbegin(), names.cend(),
                       [](const QString &name) { return QIcon::hasThemeIcon(name); });
}

} // namespace

QString symbolResourcePath(const QString &symbolName)
{
    return QStringLiteral(":/icons/symbols/") + symbolName + QStringLiteral(".svg");
}

bool hasSymbol(const QString &symbolName)
{
    // A name with a path separator would reach outside the symbols folder.
    return !symbolName.isEmpty() && !symbolName.contains(QLatin1Char('/')) &&
           QFile::exists(symbolResourcePath(symbolName));
}

QPixmap symbolPixmap(const QString &symbolName, const QSize &size, const QColor &color,
                     qreal devicePixelRatio)
{
    if (!hasSymbol(symbolName))
        return {};
    return TintedSvgIconEngine::render(symbolResourcePath(symbolName), size, color,
                                       devicePixelRatio);
}

QString themeIconName(const QString &symbolName)
{
    return themeNames().value(symbolName);
}

QIcon tintedSymbolIcon(const QString &symbolName, const QColor &color, const QColor &disabledColor)
{
    if (!hasSymbol(symbolName))
        return {};
    return QIcon(new TintedSvgIconEngine(symbolResourcePath(symbolName), color, disabledColor));
}

QIcon symbolIcon(const QString &symbolName, const QPalette &palette)
{
    const QString themeName = themeIconName(symbolName);
    if (!themeName.isEmpty() && themeCoversEveryButton())
        return QIcon::fromTheme(themeName);
    return tintedSymbolIcon(symbolName, palette.color(QPalette::Active, QPalette::ButtonText),
                            palette.color(QPalette::Disabled, QPalette::ButtonText));
}

QPixmap menuBarIconPixmap(const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    return TintedSvgIconEngine::render(QStringLiteral(":/icons/menubar-icon.svg"), size, color,
                                       devicePixelRatio);
}

QIcon applicationIcon()
{
    QIcon bundled(QStringLiteral(":/icons/app/app.dropkiln.Dropkiln.svg"));
    return QIcon::fromTheme(applicationId, bundled);
}

} // namespace Artwork

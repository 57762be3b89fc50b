#include "shell/StatusItemController.h"

#include "engine/ImageConverter.h"
#include "intake/ClipboardPaste.h"
#include "intake/DropShelf.h"
#include "intake/FileDragMonitor.h"
#include "intake/ShelfPlacement.h"
#include "platform/files/LocalPath.h"
#include "platform/logging/LogCategories.h"
#include "platform/observation/Observation.h"
#include "settings/ResizeSettings.h"
#include "shell/ColorSchemePortal.h"
#include "shell/IconContrast.h"
#include "shell/PopoverPlacement.h"
#include "shell/PopoverWindow.h"
#include "shell/TrayIcon.h"
#include "ui/PopoverView.h"
#include "updates/AppUpdater.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <sys/stat.h>

namespace {

// The sizes panels ask for; the icon is drawn for each so none is scaled.
const int iconSizes[] = {16, 22, 24, 32, 48, 64};

// Calls method on object if it still exists.
template <typename Method> std::function<void()> weakly(StatusItemController *object, Method method)
{
    return [guard = QPointer<StatusItemController>(object), method] {
        if (guard)
            (guard.data()->*method)();
    };
}

} // namespace

StatusItemController::StatusItemController(ResizeSettings &settings, AppUpdater &updater,
                                           Services services, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_updater(updater)
    , m_services(std::move(services))
    , m_trayIcon(std::make_unique<TrayIcon>())
    , m_iconArt(m_services.iconRenderer)
    , m_colorScheme(desktopColorScheme())
{
    const QPointer<StatusItemController> self(this);
    const auto dropHandler = [self](const QList<QUrl> &urls) {
        if (self)
            self->handleDrop(urls);
    };

    m_dropShelf =
        std::make_unique<DropShelf>(m_status, *m_services.desktop.windowHints, *m_services.clock);
    m_dropShelf->setOnDrop(dropHandler);

    ConversionJobDriver::Collaborators collaborators;
    collaborators.updateStatusIcon = weakly(this, &StatusItemController::updateStatusIcon);
    // The driver is destroyed before the shelf (member order), so it may hold it plainly.
    collaborators.dismissResult = [shelf = m_dropShelf.get()] { shelf->dismissResult(); };
    collaborators.beep = m_services.beep;
    collaborators.resultShown = [self](const Phase &result, const ConversionOptions &options) {
        if (self)
            self->notifyIfUnseen(result, options);
    };
    collaborators.convertImages = m_services.convertImages;
    collaborators.clock = m_services.clock;
    m_jobDriver = std::make_unique<ConversionJobDriver>(m_settings, m_status, collaborators);

    m_dragMonitor = std::make_unique<FileDragMonitor>(
        *m_services.desktop.dragWatcher, weakly(this, &StatusItemController::handleDragStart),
        weakly(this, &StatusItemController::handleDragEnd), *m_services.clock);

    if (m_services.desktop.clipboard) {
        // The paste is owned here and goes first, so its handlers may hold this plainly.
        ClipboardPaste::Handlers pasted;
        pasted.files = dropHandler;
        pasted.imageData = [this](const QByteArray &encoded) {
            m_jobDriver->handlePastedImage(encoded);
        };
        m_clipboardPaste =
            std::make_unique<ClipboardPaste>(*m_services.desktop.clipboard, std::move(pasted));
    }
    ViewServices viewServices;
    viewServices.paste = weakly(this, &StatusItemController::paste);
    // The popover's views die with this controller.
    viewServices.canPaste = [this] { return m_clipboardPaste && m_clipboardPaste->offersImage(); };
    m_popoverView =
        new PopoverView(m_settings, m_status, m_updater, dropHandler,
                        weakly(this, &StatusItemController::closePopover), nullptr, viewServices);
    usePopoverWindow(PopoverWindow::Mode::popover);

    // The icon: the plain image first, then the rule at every change of its inputs.
    m_trayIcon->setIcon(
        QIcon(QPixmap::fromImage(m_iconArt.baseIcon(m_trayIcon->pixelHeight(), iconForeground()))));
    m_trayIcon->setAccessibleName(accessibleNameFor(StatusIcon::normal));
    m_trayIcon->setDropHandler(dropHandler);
    connect(m_trayIcon.get(), &TrayIcon::activated, this, &StatusItemController::togglePopover);
    connect(m_trayIcon.get(), &TrayIcon::highlightChanged, this,
            &StatusItemController::updateStatusIcon);
    connect(m_trayIcon.get(), &TrayIcon::geometryChanged, this,
            &StatusItemController::updateStatusIcon);
    connect(m_trayIcon.get(), &TrayIcon::painted, this, &StatusItemController::samplePanel);
    connect(m_trayIcon.get(), &TrayIcon::geometryChanged, this,
            [this] { samplePanelWhileItSettles(panelSettleSamples); });
    m_trayIcon->show();

    connect(&m_status, &ConversionStatus::phaseChanged, this,
            [](const Phase &phase) { qCDebug(lcShell).noquote() << "phase" << phase; });

    observe(&m_updater, &AppUpdater::pendingVersion, &AppUpdater::pendingVersionChanged, this,
            [this](const std::optional<QString> &) { updateStatusIcon(); });

    adaptToTray();
}

StatusItemController::~StatusItemController() = default;

StatusIcon StatusItemController::statusIcon() const
{
    return statusIconFor(m_status.phase(), m_isPopoverOpen, m_updater.pendingVersion().has_value());
}

void StatusItemController::togglePopover()
{
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    usePopoverWindow(PopoverWindow::Mode::popover);
    m_popover->adjustSize();
    m_popover->popUp(popoverPositionNow());
}

void StatusItemController::usePopoverWindow(PopoverWindow::Mode mode)
{
    if (m_popover && m_popover->mode() == mode)
        return;
    // The content moves into the new window before the old one goes.
    auto window =
        std::make_unique<PopoverWindow>(m_popoverView, mode, *m_services.desktop.windowHints);
    connect(window.get(), &PopoverWindow::shownChanged, this,
            &StatusItemController::setPopoverOpen);
    if (m_popover)
        m_popover->hide();
    m_popover = std::move(window);
}

void StatusItemController::closePopover()
{
    m_popover->hide();
}

void StatusItemController::showInterface()
{
    if (!TrayIcon::isTrayAvailable()) {
        usePopoverWindow(PopoverWindow::Mode::window);
        m_popover->show();
        m_popover->raise();
        m_popover->activateWindow();
        return;
    }
    if (!m_popover->isVisible())
        togglePopover();
    else
        m_popover->activateWindow();
}

void StatusItemController::handleDrop(const QList<QUrl> &urls)
{
    m_jobDriver->handleDrop(urls);
}

void StatusItemController::paste()
{
    if (m_clipboardPaste)
        m_clipboardPaste->paste();
}

void StatusItemController::openFiles(const QList<QByteArray> &paths)
{
    QList<QUrl> urls;
    for (const QByteArray &path : paths) {
        const QUrl url = LocalPath::toUrl(path);
        // A drop cannot name a file that is not there; a command line can, and must hear
        // that it failed.
        struct stat status;
        const bool missing = ::lstat(path.constData(), &status) != 0;
        if (missing || !ImageConverter::imageFileURLs({url}).isEmpty())
            urls.append(url);
    }
    if (urls.isEmpty()) {
        qCWarning(lcShell, "None of the %lld files handed over is an image",
                  qlonglong(paths.size()));
        return;
    }
    handleDrop(urls);
}

void StatusItemController::notifyIfUnseen(const Phase &result, const ConversionOptions &options)
{
    if (!m_services.notifier)
        return;
    if (TrayIcon::isTrayAvailable() || m_popover->isVisible()) {
        qCDebug(lcShell, "The result is in view; no notification");
        return;
    }
    m_services.notifier->notify({result.message(), result.detail(), options.outputFolder});
}

void StatusItemController::handleDragStart()
{
    if (!m_settings.showsDropShelf() || m_isPopoverOpen || !TrayIcon::isTrayAvailable())
        return;
    const QRect icon = iconAnchor();
    if (!icon.isEmpty())
        m_dropShelf->show(icon);
}

QRect StatusItemController::iconAnchor() const
{
    if (const QRect icon = m_trayIcon->geometry(); !icon.isEmpty())
        return icon;
    const QList<ShelfPlacement::Screen> screens = ShelfPlacement::currentScreens();
    // A StatusNotifierItem host tells only where it was clicked; before the first click,
    // the end of the panel where trays sit.
    if (const std::optional<QPoint> point = m_trayIcon->activationPoint())
        return ShelfPlacement::panelAnchorAt(*point, screens);
    return ShelfPlacement::trayCornerGuess(screens);
}

void StatusItemController::handleDragEnd()
{
    m_dropShelf->dragEnded();
}

void StatusItemController::updateStatusIcon()
{
    const StatusIcon state = statusIcon();
    const QColor foreground = iconForeground();
    QIcon icon;
    for (const int size : iconSizes) {
        QImage image = m_iconArt.imageFor(state, size, foreground);
        if (image.isNull())
            continue;
        if (m_trayIcon->isHighlighted())
            image = withDropHighlight(image, QGuiApplication::palette().color(QPalette::Highlight));
        // A host that draws our images itself shows them on a panel we cannot see.
        if (!m_panelForeground && m_trayIcon->isStatusNotifierItem())
            image = withHalo(image, IconContrast::oppositeOf(foreground));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    // Hosts that draw named icons themselves take the installed symbolic one, and recolour
    // it to suit their panel where they can.
    m_trayIcon->setIcon(icon, m_trayIcon->isHighlighted() ? QString()
                                                          : themeIconNameFor(state, foreground));
    m_trayIcon->setAccessibleName(accessibleNameFor(state, m_status.phase()));
}

void StatusItemController::setPopoverOpen(bool open)
{
    if (open == m_isPopoverOpen)
        return;
    m_isPopoverOpen = open;
    updateStatusIcon();
}

void StatusItemController::adaptToTray()
{
    if (TrayIcon::isTrayAvailable())
        return;
    // No tray to open the popover from: the same content as an ordinary window, so the
    // application is never invisible.
    qCInfo(lcShell, "No system tray; showing the Dropkiln window instead");
    showInterface();
    watchForTray();
}

void StatusItemController::watchForTray()
{
    // Qt gives up on an icon that found no tray when it was shown, so look again now and
    // then for a panel started later.
    m_trayWatch = m_services.clock->startTimer(trayWatchInterval, [this] {
        if (!TrayIcon::isTrayAvailable()) {
            watchForTray();
            return;
        }
        qCInfo(lcShell, "A system tray appeared; the icon moves there");
        m_trayWatch.reset();
        m_trayIcon->reinstall();
        usePopoverWindow(PopoverWindow::Mode::popover);
    });
}

QPoint StatusItemController::popoverPositionNow() const
{
    const QList<ShelfPlacement::Screen> screens = ShelfPlacement::currentScreens();
    PopoverAnchor anchor;
    anchor.iconGeometry = m_trayIcon->geometry();
    if (const std::optional<QPoint> point = m_trayIcon->activationPoint();
        anchor.iconGeometry.isEmpty() && point)
        anchor.iconGeometry = ShelfPlacement::panelAnchorAt(*point, screens);
    anchor.pointer = QCursor::pos();
    QList<QRect> areas;
    for (const ShelfPlacement::Screen &screen : screens)
        areas.append(screen.availableGeometry);
    return popoverPosition(m_popover->sizeHint(), anchor, areas);
}

QColor StatusItemController::iconForeground() const
{
    if (m_panelForeground)
        return *m_panelForeground;
    return IconContrast::foregroundForScheme(m_colorScheme,
                                             QGuiApplication::palette().color(QPalette::Window));
}

// A pseudo-transparent tray paints its background some time after it takes the icon, and
// not always with a paint of the icon after it: look again for a few seconds.
void StatusItemController::samplePanelWhileItSettles(int samplesLeft)
{
    if (samplesLeft <= 0) {
        m_panelSettle.reset();
        return;
    }
    m_panelSettle = m_services.clock->startTimer(panelSettleInterval, [this, samplesLeft] {
        samplePanel();
        samplePanelWhileItSettles(samplesLeft - 1);
    });
}

void StatusItemController::samplePanel()
{
    // The icon is drawn in one colour that must stand out from the panel, whatever the
    // theme of the application: dark on a light panel, light on a dark one. Read again at
    // every paint, as the panel may paint itself late or change; redrawn only on a change.
    // Only the resting icon leaves the ends of its middle row clear.
    if (statusIcon() != StatusIcon::normal || m_trayIcon->isHighlighted())
        return;
    const QList<QColor> panel = m_trayIcon->panelColours();
    if (panel.isEmpty())
        return;
    const QColor foreground = IconContrast::foregroundFor(panel);
    if (foreground == m_panelForeground)
        return;
    m_panelForeground = foreground;
    QStringList names;
    for (const QColor &colour : panel)
        names.append(colour.name());
    qCDebug(lcShell, "The tray icon is drawn in %s on a panel of %s",
            qUtf8Printable(foreground.name()), qUtf8Printable(names.join(QLatin1Char(' '))));
    updateStatusIcon();
}

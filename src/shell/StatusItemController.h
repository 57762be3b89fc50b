#pragma once

#include "jobs/ConversionJobDriver.h"
#include "jobs/ConversionStatus.h"
#include "platform/desktop/DesktopIntegration.h"
#include "platform/desktop/DesktopNotifier.h"
#include "shell/IconContrast.h"
#include "shell/PopoverWindow.h"
#include "shell/StatusIcon.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppUpdater;
class ClipboardPaste;
class DropShelf;
class FileDragMonitor;
class PopoverView;
class ResizeSettings;
class TrayIcon;

// The hub of the application: owns the tray icon and its popover, the one conversion
// status, the job driver every drop ends in, the drop shelf and the drag monitor, and
// keeps the icon in step with the job, the popover and a waiting update. Created once at
// start, lives until the process ends; main thread only.
class StatusItemController : public QObject
{
    Q_OBJECT

public:
    // What differs between the real application and a test of it.
    struct Services
    {
        DesktopIntegration desktop;
        std::function<void()> beep; // the alert sound of a failed job
        ConversionJobDriver::Batch convertImages = ConversionJobDriver::convertOnGeneralPasteboard;
        Clock *clock = &Clock::system();
        StatusIconArt::Renderer iconRenderer; // draws the base icon and the symbols
        // Shows a job's result where neither the icon nor the popover is in view; none:
        // such results are not shown.
        std::unique_ptr<DesktopNotifier> notifier;
    };

    StatusItemController(ResizeSettings &settings, AppUpdater &updater, Services services,
                         QObject *parent = nullptr);
    ~StatusItemController() override;

    // The icon's click: opens the popover below the icon, or closes it.
    void togglePopover();
    // The popover view's close request (Escape).
    void closePopover();
    // Shows the popover, or the window where there is no tray; for a second start.
    void showInterface();

    // Every way of handing over files ends here (the job driver).
    void handleDrop(const QList<QUrl> &urls);
    // Ctrl+V and the Paste command: copied image files as a drop, image data as one.
    void paste();
    // Files given on the command line, or by another start (absolute paths as bytes):
    // converted as a drop of them, with the same test as a drop, except that a file that is
    // not there counts as failed rather than being left out.
    void openFiles(const QList<QByteArray> &paths);
    // The drag monitor's two moments.
    void handleDragStart();
    void handleDragEnd();

    // Computes the icon's state and shows its image.
    void updateStatusIcon();

    bool isPopoverOpen() const { return m_isPopoverOpen; }
    StatusIcon statusIcon() const;

private:
    void setPopoverOpen(bool open);
    void notifyIfUnseen(const Phase &result, const ConversionOptions &options);
    void usePopoverWindow(PopoverWindow::Mode mode);
    void adaptToTray();
    void watchForTray();
    QPoint popoverPositionNow() const;
    // The icon's rectangle where the tray tells it, else the best guess of it.
    QRect iconAnchor() const;
    QColor iconForeground() const;
    void samplePanel();
    void samplePanelWhileItSettles(int samplesLeft);

    ResizeSettings &m_settings;
    AppUpdater &m_updater;
    Services m_services;
    ConversionStatus m_status;
    std::unique_ptr<TrayIcon> m_trayIcon;
    StatusIconArt m_iconArt;
    IconContrast::ColorScheme m_colorScheme;
    std::unique_ptr<PopoverWindow> m_popover;
    PopoverView *m_popoverView = nullptr; // owned by m_popover
    std::unique_ptr<DropShelf> m_dropShelf;
    std::unique_ptr<ConversionJobDriver> m_jobDriver;
    std::unique_ptr<FileDragMonitor> m_dragMonitor;
    std::unique_ptr<ClipboardPaste> m_clipboardPaste; // none without a clipboard
    bool m_isPopoverOpen = false;
    std::optional<QColor> m_panelForeground;     // from the panel under the icon, once drawn there
    std::unique_ptr<Clock::Timer> m_trayWatch;   // while there is no tray
    std::unique_ptr<Clock::Timer> m_panelSettle; // for a while after the icon docks or moves

    static constexpr std::chrono::seconds trayWatchInterval{2};
    static constexpr std::chrono::milliseconds panelSettleInterval{500};
    static constexpr int panelSettleSamples = 6;
};

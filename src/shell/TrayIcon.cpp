#include "shell/TrayIcon.h"

#include "engine/ImageConverter.h"
#include "platform/desktop/MimeDataDragData.h"
#include "platform/logging/LogCategories.h"
#include "shell/StatusNotifierItem.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// The widget Qt docks into an X11 system tray for a QSystemTrayIcon.
const QLatin1String dockedIconObjectName("QSystemTrayIconSys");

// Accepts the drag as a copy, or refuses it.
void answerAsCopy(QDragMoveEvent *event, bool accept)
{
    if (accept) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace

TrayIcon::TrayIcon(QObject *parent)
    : QObject(parent)
{
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Every click toggles the popover: Qt reports the second of two quick
                // clicks as a double click, and no menu hangs off the icon, so a right
                // click opens the popover too rather than doing nothing.
                if (reason != QSystemTrayIcon::MiddleClick)
                    Q_EMIT activated();
            });
    // Qt creates its docked window when a tray host takes the icon, at start or later.
    qApp->installEventFilter(this);
}

TrayIcon::~TrayIcon()
{
    qApp->removeEventFilter(this);
}

void TrayIcon::setDropHandler(std::function<void(const QList<QUrl> &)> handler)
{
    m_dropHandler = std::move(handler);
}

void TrayIcon::setIcon(const QIcon &icon, const QString &themeName)
{
    m_currentIcon = icon;
    m_themeName = themeName;
    m_icon.setIcon(icon);
    if (m_item)
        m_item->setIcon(icon, themeName);
}

void TrayIcon::setAccessibleName(const QString &name)
{
    m_accessibleName = name;
    // StatusNotifierItem hosts read the title and the tooltip.
    m_icon.setToolTip(name);
    if (m_item)
        m_item->setToolTip(name);
    if (m_dockedWidget)
        m_dockedWidget->setAccessibleName(name);
}

void TrayIcon::show()
{
    showInTray();
}

void TrayIcon::reinstall()
{
    m_icon.hide();
    m_item.reset();
    showInTray();
}

void TrayIcon::showInTray()
{
    // A StatusNotifierItem host gets our own item, which keeps the point of each click;
    // Qt's would register itself there too, so it stays hidden.
    if (StatusNotifierItem::isHostAvailable()) {
        auto item = std::make_unique<StatusNotifierItem>();
        item->setIcon(m_currentIcon, m_themeName);
        item->setToolTip(m_accessibleName);
        connect(item.get(), &StatusNotifierItem::activated, this, [this](QPoint devicePoint) {
            const QScreen *screen = QGuiApplication::primaryScreen();
            const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
            m_activationPoint =
                QPoint(qRound(devicePoint.x() / ratio), qRound(devicePoint.y() / ratio));
            Q_EMIT activated();
        });
        if (item->registerOnBus()) {
            m_item = std::move(item);
            return;
        }
    }
    m_icon.show();
}

bool TrayIcon::isTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect TrayIcon::geometry() const
{
    return m_icon.geometry();
}

int TrayIcon::pixelHeight() const
{
    if (const QWidget *widget = m_dockedWidget.data(); widget && widget->height() > 0)
        return qRound(widget->height() * widget->devicePixelRatioF());
    return 22;
}

QList<QColor> TrayIcon::panelColours() const
{
    const QWidget *widget = m_dockedWidget.data();
    if (!widget || !widget->screen())
        return {};
    // The window's own contents: right under a compositor too, where the screen's are not.
    const QImage own = widget->screen()->grabWindow(widget->winId()).toImage();
    if (own.width() < 5 || own.height() < 1)
        return {};
    // A panel that shows through an alpha channel (a translucent tint2) tells only part of
    // its colour there: what shows is what the compositor made of it on the screen.
    QImage shown;
    const auto onScreen = [&](QPoint at) {
        if (shown.isNull()) {
            const QRect area = geometry();
            if (area.size() != own.deviceIndependentSize().toSize())
                return QColor();
            shown = widget->screen()
                        ->grabWindow(0, area.x() - widget->screen()->geometry().x(),
                                     area.y() - widget->screen()->geometry().y(), area.width(),
                                     area.height())
                        .toImage();
        }
        return shown.size() == own.size() ? shown.pixelColor(at) : QColor();
    };
    const int y = own.height() / 2;
    const int end = own.width() / 5;
    QList<QColor> colours;
    for (const int x :
         {0, end / 2, end - 1, own.width() - end, own.width() - 1 - end / 2, own.width() - 1}) {
        QColor colour = own.pixelColor(x, y);
        if (colour.alpha() != 255)
            colour = onScreen(QPoint(x, y));
        if (colour.isValid() && colour.alpha() == 255)
            colours.append(colour);
    }
    return colours;
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dockedWidget) {
        if (handleDragEvent(event))
            return true;
        // Once this paint has reached the window.
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(this, &TrayIcon::painted, Qt::QueuedConnection);
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            Q_EMIT geometryChanged();
        return false;
    }
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        watched->objectName() == dockedIconObjectName) {
        adoptDockedWidget(static_cast<QWidget *>(watched));
    }
    return false;
}

void TrayIcon::adoptDockedWidget(QWidget *widget)
{
    if (widget == m_dockedWidget)
        return;
    qCDebug(lcShell, "The tray docked the icon window 0x%llx",
            static_cast<unsigned long long>(widget->winId()));
    m_dockedWidget = widget;
    // Only drags are taken here; Qt's own handling of clicks and painting stays.
    widget->setAcceptDrops(true);
    widget->setWindowRole(QStringLiteral("tray-icon"));
    if (!m_accessibleName.isEmpty())
        widget->setAccessibleName(m_accessibleName);
    Q_EMIT geometryChanged();
}

bool TrayIcon::handleDragEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        m_dragAnswer.enter(MimeDataDragData(enter->mimeData()));
        // Qt hands the moves and the drop only to a widget that accepted the entering.
        answerAsCopy(enter, m_dragAnswer.followsDrag());
        setHighlighted(m_dragAnswer.takesDrag());
        return true;
    }
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        const bool couldNotRead = m_dragAnswer.followsDrag() && !m_dragAnswer.takesDrag();
        m_dragAnswer.move(MimeDataDragData(move->mimeData()));
        if (couldNotRead && m_dragAnswer.takesDrag())
            qCDebug(lcShell, "The dragged files could be read only on a later move");
        // The source is told on every move whether it may drop here.
        answerAsCopy(move, m_dragAnswer.takesDrag());
        setHighlighted(m_dragAnswer.takesDrag());
        return true;
    }
    case QEvent::DragLeave:
        m_dragAnswer.leave();
        setHighlighted(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        setHighlighted(false);
        // Read again: what was seen on entering is not kept.
        const QList<QUrl> images =
            ImageConverter::pasteboardImageURLs(MimeDataDragData(drop->mimeData()));
        m_dragAnswer.leave();
        if (images.isEmpty() || !m_dropHandler) {
            if (images.isEmpty())
                qCDebug(lcShell, "A drop on the icon carried no image files that could be read");
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        m_dropHandler(images);
        return true;
    }
    default:
        return false;
    }
}

void TrayIcon::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    Q_EMIT highlightChanged(highlighted);
}

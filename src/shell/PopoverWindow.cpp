#include "shell/PopoverWindow.h"

#include "platform/desktop/WindowHints.h"
#include "platform/logging/LogCategories.h"

#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

PopoverWindow::PopoverWindow(QWidget *content, Mode mode, WindowHints &hints, QWidget *parent)
    : QWidget(parent)
    , m_hints(hints)
    , m_mode(mode)
{
    setWindowTitle(QStringLiteral("Dropkiln"));
    setAccessibleName(QStringLiteral("Dropkiln"));
    auto *layout = new QVBoxLayout(this);
    // One pixel for the border painted below.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    applyMode();
}

void PopoverWindow::applyMode()
{
    if (isUnmanaged())
        // Unmanaged, so that it opens at the icon; an ordinary window's type, since the
        // compositor gives the keyboard to no unmanaged tool window.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                       Qt::X11BypassWindowManagerHint);
    else if (m_mode == Mode::popover)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                       Qt::WindowMinimizeButtonHint);
}

bool PopoverWindow::isUnmanaged() const
{
    return m_mode == Mode::popover && m_hints.placesWindowsItself();
}

QString PopoverWindow::roleName() const
{
    return m_mode == Mode::popover ? QStringLiteral("popover") : QStringLiteral("window");
}

void PopoverWindow::popUp(const QPoint &position)
{
    // Qt keeps a minimised state across hide and show and maps the window iconic again:
    // a popover without frame or taskbar entry would then never come back.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    move(position);
    show();
    raise();
    activateWindow();
    // No window manager hands an unmanaged window the keyboard; the compositor passes keys
    // on to the X server while the window is mapped, and the grab brings them here.
    if (isUnmanaged() && !windowHandle()->setKeyboardGrabEnabled(true))
        qCWarning(lcShell, "The popover could not take the keyboard");
}

void PopoverWindow::showEvent(QShowEvent *event)
{
    // The native window exists but is not mapped yet: the window manager reads these when
    // it is. A change of mode may have made a new native window, so they go on every time.
    if (!event->spontaneous()) {
        // The role tells the two apart for window rules and tests.
        m_hints.setRole(*windowHandle(), roleName());
        if (m_mode == Mode::popover)
            m_hints.setSkipTaskbarAndPager(*windowHandle());
    }
    QWidget::showEvent(event);
    reportShown();
}

void PopoverWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The window manager minimised the popover (show desktop, a minimise request): nothing
    // can restore it but the icon, so it counts as closed and the next click opens it.
    if (event->type() == QEvent::WindowStateChange && m_mode == Mode::popover && isMinimized() &&
        isVisible())
        hide();
}

void PopoverWindow::hideEvent(QHideEvent *event)
{
    if (isUnmanaged() && windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
    QWidget::hideEvent(event);
    reportShown();
}

void PopoverWindow::reportShown()
{
    // Minimising sends hide and show events too, while the window stays visible.
    if (isVisible() == m_reportedShown)
        return;
    m_reportedShown = isVisible();
    Q_EMIT shownChanged(m_reportedShown);
}

void PopoverWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_mode != Mode::popover)
        return;
    // A frameless window needs an edge of its own to stand apart from what lies below.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

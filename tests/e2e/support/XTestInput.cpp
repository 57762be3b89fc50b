/*
 * Fakes pointer and keyboard input with XTEST and paces it by running the Qt event loop. Clicks,
 * smooth moves and drags are built from single moves, presses and releases, each synced with the
 * server before the next. Check isAvailable() first, as the input methods do not.
 */
#include "XTestInput.h"

#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

void pace(std::chrono::milliseconds duration)
{
    // Asleep in an event loop: processEvents() with a time limit returns at once when nothing
    // is pending, and looping on it kept a core busy that the programs under test need.
    QEventLoop loop;
    // The timer fires only from inside the loop, so starting it first cannot lose the quit, even
    // for a zero duration.
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

XTestInput::XTestInput(_XDisplay *display)
    : m_display(display)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // A null display skips the query and leaves input unavailable.
    m_available = display && XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

void XTestInput::flush()
{
    // The server has handled the input when XSync returns, so the next query sees it.
    XSync(m_display, False);
}

void XTestInput::moveTo(QPoint position)
{
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), position.x(), position.y(),
                         CurrentTime);
    flush();
}

void XTestInput::moveSmoothly(QPoint to, int steps, std::chrono::milliseconds stepPause)
{
    const QPoint from = pointer();
    // With zero steps the loop would not run and the pointer would never reach its target; one
    // step jumps straight there.
    steps = std::max(steps, 1);
    for (int step = 1; step <= steps; ++step) {
        // Each point is worked out from the start, so rounding does not add up: 0 to 100 in 24
        // steps gives 4, 8, 13 and ends on exactly 100.
        moveTo(from + (to - from) * step / steps);
        pace(stepPause);
    }
}

void XTestInput::press(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    flush();
}

void XTestInput::release(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    flush();
}

void XTestInput::click(QPoint position, int button)
{
    moveTo(position);
    press(button);
    release(button);
}

void XTestInput::drag(QPoint from, QPoint to, const DragPace &dragPace)
{
    moveTo(from);
    press();
    pace(dragPace.afterPress);
    moveSmoothly(to, dragPace.steps, dragPace.stepPause);
    pace(dragPace.beforeRelease);
    release();
}

bool XTestInput::key(const QString &chord)
{
    static const QList<std::pair<QString, QString>> modifiers = {
        {QStringLiteral("ctrl"), QStringLiteral("Control_L")},
        {QStringLiteral("shift"), QStringLiteral("Shift_L")},
        {QStringLiteral("alt"), QStringLiteral("Alt_L")},
        {QStringLiteral("super"), QStringLiteral("Super_L")},
    };
    QList<unsigned int> keycodes;
    const QStringList names = chord.split(QLatin1Char('+'));
    for (const QString &name : names) {
        QString keysymName = name;
        // Only these aliases ignore case. Other names must be spelled as X keysyms, and "Q"
        // presses the same key as "q" without adding Shift.
        for (const auto &[alias, real] : modifiers) {
            if (name.compare(alias, Qt::CaseInsensitive) == 0)
                keysymName = real;
        }
        const KeySym keysym = XStringToKeysym(keysymName.toLatin1().constData());
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(m_display, keysym);
        // No key has been pressed yet, so an unknown name, or the empty one in "ctrl+", leaves
        // nothing held down.
        if (keycode == 0)
            return false;
        keycodes.append(keycode);
    }
    for (unsigned int keycode : std::as_const(keycodes))
        XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    // Released in reverse, so "ctrl+q" lets go of q while Control is still down.
    for (auto it = keycodes.crbegin(); it != keycodes.crend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    flush();
    return true;
}

QPoint XTestInput::pointer() const
{
    Window rootReturn = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &rootReturn, &child, &rootX, &rootY, &x,
                  &y, &mask);
    return {rootX, rootY};
}

#pragma once

#include "XTypes.h"

#include <QPoint>
#include <QString>

#include <chrono>

// Steps of a smooth pointer move: enough motion for drag thresholds and Xdnd positions.
inline constexpr int defaultMoveSteps = 24;

// How a drag is paced: the pauses let the drag source and the drop target answer each
// other as they would under a hand; they are not waits for a condition.
struct DragPace
{
    int steps = defaultMoveSteps;
    std::chrono::milliseconds stepPause{12};
    std::chrono::milliseconds afterPress{150};    // the source starts its drag on press
    std::chrono::milliseconds beforeRelease{150}; // the target answers the last position
};

// Synthesised input through the XTEST extension: what a user's mouse and keyboard do,
// including the XInput2 raw events that `xdotool mousemove` does not produce.
class XTestInput
{
public:
    // display stays owned by the caller and must outlive this.
    explicit XTestInput(_XDisplay *display);

    bool isAvailable() const { return m_available; }

    void moveTo(QPoint position);
    // From the pointer's current position in steps, pausing between them.
    void moveSmoothly(QPoint to, int steps = defaultMoveSteps,
                      std::chrono::milliseconds stepPause = std::chrono::milliseconds(12));
    void press(int button = 1);
    void release(int button = 1);
    void click(QPoint position, int button = 1);
    // Press at from, move to to in steps, release there. Paced by time only; where the
    // programs must answer between the steps, use press(), moveSmoothly() and release()
    // with waitUntil in between.
    void drag(QPoint from, QPoint to, const DragPace &pace = {});

    // xdotool's key syntax: "Escape", "Return", "ctrl+q", "shift+Tab".
    // Returns false when a key name is unknown.
    bool key(const QString &chord);

    QPoint pointer() const;

private:
    void flush();

    _XDisplay *m_display;
    bool m_available = false;
};

// Lets the event loop run for a moment between input steps.
void pace(std::chrono::milliseconds duration);

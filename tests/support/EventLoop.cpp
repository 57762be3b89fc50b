/*
 * Tests the condition between short slices of event processing, and once more at the end, so a
 * late success counts.
 */
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

bool spinUntil(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

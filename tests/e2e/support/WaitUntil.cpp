/*
 * Repeats a condition until it holds or time runs out, then gathers evidence for the failure
 * message. Between polls it sleeps in pace(), which keeps Qt events flowing, so conditions may
 * depend on signals and notifiers. On a timeout the awaited text serves twice, in the message and,
 * reduced to plain characters, in the screenshot's name.
 */
#include "WaitUntil.h"

#include "Session.h"

#include <QDeadlineTimer>

#include <sstream>

namespace {

constexpr std::chrono::milliseconds pollInterval{10};

// A file name from what was awaited: "the popover maps" -> "the-popover-maps".
QString fileNameFor(std::string_view what)
{
    QString name;
    for (const char c : what.substr(0, 60)) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A run of other characters becomes one dash, as a dash is added only when the name does
        // not already end in one.
        if (plain)
            name += QLatin1Char(c);
        else if (!name.endsWith(QLatin1Char('-')))
            name += QLatin1Char('-');
    }
    return QStringLiteral("timeout-") + name;
}

} // namespace

::testing::AssertionResult waitUntil(Session &session, const std::function<bool()> &condition,
                                     std::chrono::milliseconds deadline, std::string_view what)
{
    const QDeadlineTimer timer(deadline);
    for (;;) {
        // Tested before the deadline, so even a zero deadline gets one check, and the last pause
        // is followed by another.
        if (condition())
            return ::testing::AssertionSuccess();
        if (timer.hasExpired())
            break;
        // The last pause shrinks to the time left: a 25 ms deadline with an instant condition
        // pauses for about 10, 10 and 5 ms.
        pace(std::min(pollInterval, std::chrono::milliseconds(timer.remainingTime())));
    }
    std::ostringstream message;
    message << "Timed out after " << deadline.count() << " ms waiting until " << what;
    const QString screenshot = session.saveScreenshot(fileNameFor(what));
    message << "\n  screen: "
            << (screenshot.isEmpty() ? "(no screenshot)" : screenshot.toStdString());
    message << "\n  viewable windows:";
    for (const WindowSummary &window : session.x().viewableWindows()) {
        // std::hex stays set on the stream, so std::dec must follow the id or the sizes would
        // print in hexadecimal.
        message << "\n    0x" << std::hex << window.id << std::dec << ' '
                << window.wmClass.toStdString() << " \"" << window.title.toStdString() << "\" "
                << window.geometry.width() << 'x' << window.geometry.height() << '+'
                << window.geometry.x() << '+' << window.geometry.y();
    }
    return ::testing::AssertionFailure() << message.str();
}

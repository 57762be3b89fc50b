// A helper is ended, with everything it started, when its time is up or when it ends,
// whatever it does with its output streams.
#include "platform/imaging/HelperProcess.h"

#include "support/EventLoop.h"
#include "support/Fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

inline void PrintTo(HelperRun::Ending ending, std::ostream *out)
{
    static const char *const names[] = {"exited", "signalled", "timedOut", "overflowed"};
    *out << names[int(ending)];
}

namespace {

using namespace std::chrono_literals;

// Whether the process is gone: no longer there, or dead and waiting to be reaped.
bool hasEnded(const QByteArray &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype state = line.lastIndexOf(')') + 2; // after the command's name
    return state < 2 || state >= line.size() || line.at(state) == 'Z' || line.at(state) == 'X';
}

HelperRun runShell(const QByteArray &script)
{
    return HelperProcess::run("/bin/sh", {QStringLiteral("-c"), QString::fromLatin1(script)}, {},
                              64, 1s);
}

} // namespace

TEST(HelperProcess, FeedsTheInputAndCollectsTheOutput)
{
    const HelperRun run = HelperProcess::run("/bin/cat", {}, QByteArrayLiteral("pixels"), 64, 10s);
    EXPECT_EQ(run.ending, HelperRun::Ending::exited);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, QByteArrayLiteral("pixels"));
}

TEST(HelperProcess, IsEndedWithWhatItStarted)
{
    struct Case
    {
        const char *name;
        QByteArray script; // prints the id of the process it leaves behind
        HelperRun::Ending ending;
        int code;
    };
    const Case cases[] = {
        // Its streams closed, it sleeps past the deadline.
        {"closes its streams",
         "sleep 30 </dev/null >/dev/null 2>&1 & echo $!; exec >&- 2>&-; "
         "sleep 30",
         HelperRun::Ending::timedOut, 0},
        // Killed at the deadline, with a child that holds none of its streams.
        {"times out", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!; sleep 30",
         HelperRun::Ending::timedOut, 0},
        // Exits at once, and its child holds its output open.
        {"exits", "sleep 30 & echo $!; exit 3", HelperRun::Ending::exited, 3},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const HelperRun run = runShell(test.script);
        EXPECT_EQ(run.ending, test.ending);
        EXPECT_EQ(run.code, test.code);
        const QByteArray left = run.output.trimmed();
        ASSERT_FALSE(left.isEmpty());
        EXPECT_TRUE(spinUntil([&] { return hasEnded(left); }, 5000)) << left.constData();
    }
}

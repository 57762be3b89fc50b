/*
 * Reads and sets the clipboard by running xclip inside the session, so the data goes through the X
 * selection protocol as it would for another program. Reads block on a short-lived xclip and treat
 * a timeout, a crash or a non-zero exit as no data. An offer works the other way: it writes the
 * bytes to a file, launches an xclip that stays alive to serve them, and waits until the CLIPBOARD
 * owner changes.
 */
#include "Clipboard.h"

#include "Program.h"
#include "Session.h"
#include "WaitUntil.h"
#include "X11Client.h"

#include <QFile>
#include <QProcess>

#include <sys/prctl.h>

#include <csignal>

namespace Clipboard {

namespace {

std::optional<QByteArray> xclipOutput(Session &session, const QString &target)
{
    QProcess xclip;
    xclip.setProcessEnvironment(session.environment());
    xclip.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
    // Also false when xclip could not be started; killing it then does nothing and the caller gets
    // nothing.
    if (!xclip.waitForFinished(5000)) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

} // namespace

std::optional<QByteArray> read(Session &session, const QString &mimeType)
{
    return xclipOutput(session, mimeType);
}

QByteArrayList types(Session &session)
{
    const std::optional<QByteArray> targets = xclipOutput(session, QStringLiteral("TARGETS"));
    if (!targets)
        return {};
    QByteArrayList result = targets->split('\n');
    // The list ends with a newline, so the split leaves an empty last entry: "A\nB\n" gives A, B
    // and "".
    result.removeAll(QByteArray());
    return result;
}

Program *offer(Session &session, const QString &mimeType, const QByteArray &bytes)
{
    static int count = 0;
    const QString file = session.folder() + QStringLiteral("/clipboard-%1").arg(++count);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return nullptr;
    // Flushes QFile's buffer, so that xclip finds the whole content when it opens the file.
    out.close();
    // Taken before the launch: an owner left from an earlier offer must not pass for the new
    // xclip.
    const std::optional<XWindow> before = session.x().selectionOwner("CLIPBOARD");
    // In the foreground, so that the session stops it.
    Program &xclip = session.launch(QStringLiteral("xclip"),
                                    {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                     QStringLiteral("clipboard"), QStringLiteral("-t"), mimeType,
                                     QStringLiteral("-i"), file});
    const bool owns = waitUntil(
        session,
        [&] {
            const std::optional<XWindow> owner = session.x().selectionOwner("CLIPBOARD");
            return owner && owner != before;
        },
        std::chrono::seconds(5), "xclip takes the clipboard");
    return owns ? &xclip : nullptr;
}

} // namespace Clipboard

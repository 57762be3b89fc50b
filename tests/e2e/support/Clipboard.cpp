#include "Clipboard.h"

#include "Session.h"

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
    result.removeAll(QByteArray());
    return result;
}

} // namespace Clipboard

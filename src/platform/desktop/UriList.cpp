#include "platform/desktop/UriList.h"

QList<QUrl> parseUriList(const QByteArray &list)
{
    QList<QUrl> urls;
    for (QByteArray line : list.split('\n')) {
        // Some sources end the list with a NUL, as C strings.
        while (line.endsWith('\r') || line.endsWith('\0'))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Percent-encoded as the RFC asks, or raw UTF-8 as some sources send it.
        const QUrl url(QString::fromUtf8(line), QUrl::TolerantMode);
        if (url.isValid() && !url.scheme().isEmpty())
            urls.append(url);
    }
    return urls;
}

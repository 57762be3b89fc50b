/*
 * Asks the compositor's IPC socket for its workspaces and returns the rectangles of the visible
 * ones. query() blocks through one exchange: connect, send a header without payload, read the
 * reply's header, then its payload, which fromWorkspaces() parses. One deadline, started before
 * connecting, covers the steps together. A failure on the way gives an empty list, just as no
 * visible workspace does.
 */
#include "platform/desktop/SwayUsableArea.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>

namespace SwayUsableArea {

namespace {

// i3's IPC framing, which sway keeps: the magic, then the payload's length and the message
// type in the machine's byte order.
const QByteArray magic = QByteArrayLiteral("i3-ipc");
constexpr quint32 getWorkspaces = 1;
constexpr qsizetype headerSize = 6 + 4 + 4;
// A reply larger than this is no reply to our question.
constexpr quint32 largestReply = 1 << 20;

bool readFully(QLocalSocket &socket, qsizetype size, const QDeadlineTimer &deadline,
               QByteArray &out)
{
    // One wait may bring only part of the bytes, hence the loop; a size of 0 succeeds at once.
    while (socket.bytesAvailable() < size) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    out = socket.read(size);
    return true;
}

} // namespace

QList<QRect> fromWorkspaces(const QByteArray &json)
{
    QList<QRect> areas;
    // Malformed JSON, or a reply that is no array, yields an empty array and so no areas.
    for (const QJsonValue &value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject workspace = value.toObject();
        if (!workspace.value(QStringLiteral("visible")).toBool())
            continue;
        const QJsonObject rect = workspace.value(QStringLiteral("rect")).toObject();
        const QRect area(rect.value(QStringLiteral("x")).toInt(),
                         rect.value(QStringLiteral("y")).toInt(),
                         rect.value(QStringLiteral("width")).toInt(),
                         rect.value(QStringLiteral("height")).toInt());
        // Missing members read as 0, and a rectangle of zero width or height is not valid, so
        // incomplete entries drop out here.
        if (area.isValid())
            areas.append(area);
    }
    return areas;
}

QList<QRect> query(const QString &socketPath, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(timeout.count())))
        return {};
    QByteArray request = magic;
    // Payload length, then type, copied as they lie in memory; with the magic that makes 6 + 8 =
    // 14 bytes.
    const quint32 header[] = {0, getWorkspaces};
    request.append(reinterpret_cast<const char *>(header), sizeof header);
    socket.write(request);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return {};
    QByteArray head;
    if (!readFully(socket, headerSize, deadline, head) || !head.startsWith(magic))
        return {};
    // The length starts at byte 6 and the type at byte 10, so neither can be counted on to be
    // aligned for a direct read.
    const quint32 length = qFromUnaligned<quint32>(head.constData() + magic.size());
    const quint32 type = qFromUnaligned<quint32>(head.constData() + magic.size() + 4);
    QByteArray payload;
    // Type and length are checked before the payload is awaited, so a wrong header ends the query
    // without further waiting.
    if (type != getWorkspaces || length > largestReply ||
        !readFully(socket, qsizetype(length), deadline, payload))
        return {};
    return fromWorkspaces(payload);
}

} // namespace SwayUsableArea

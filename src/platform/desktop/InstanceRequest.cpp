/*
 * Builds and parses the requests that pass between two instances. open() checks each path and
 * writes count, lengths and bytes in a row; Reader takes the same layout apart from pieces cut
 * anywhere. feed() buffers a piece and runs parse(), which consumes what is complete and keeps its
 * place in m_headerRead, m_count, m_pathLength and m_paths for the next call. Once the state is no
 * longer incomplete, it stays as it is.
 */
#include "platform/desktop/InstanceRequest.h"

#include <QtEndian>

namespace InstanceRequest {

namespace {

const QByteArray activateHeader = "activate\n";
const QByteArray openHeader = "open\n";

void appendNumber(QByteArray &bytes, quint32 number)
{
    char big[4];
    qToBigEndian(number, big);
    bytes.append(big, 4);
}

bool isSendablePath(const QByteArray &path)
{
    // Strictly less, as maxPathBytes counts the terminating NUL: 4095 bytes pass, 4096 do not.
    return path.startsWith('/') && quint32(path.size()) < maxPathBytes && !path.contains('\0');
}

} // namespace

QByteArray activate()
{
    return activateHeader;
}

std::optional<QByteArray> open(const QList<QByteArray> &paths)
{
    if (paths.isEmpty() || quint64(paths.size()) > maxFiles)
        return std::nullopt;
    QByteArray request = openHeader;
    appendNumber(request, quint32(paths.size()));
    for (const QByteArray &path : paths) {
        if (!isSendablePath(path))
            return std::nullopt;
        appendNumber(request, quint32(path.size()));
        request.append(path);
        if (request.size() > maxRequestBytes)
            return std::nullopt;
    }
    return request;
}

Reader::State Reader::feed(const QByteArray &bytes)
{
    if (m_state != State::incomplete)
        return m_state;
    // Counts all bytes fed so far, not just those still buffered, and is checked before the
    // append, so a piece that breaks the limit is never stored.
    m_total += bytes.size();
    if (m_total > maxRequestBytes)
        return m_state = State::invalid;
    m_pending.append(bytes);
    return m_state = parse();
}

std::optional<quint32> Reader::takeNumber()
{
    if (m_pending.size() < 4)
        return std::nullopt;
    const quint32 number = qFromBigEndian<quint32>(m_pending.constData());
    m_pending.remove(0, 4);
    return number;
}

Reader::State Reader::parse()
{
    if (!m_headerRead) {
        if (m_pending.startsWith(activateHeader))
            return State::activate;
        if (m_pending.startsWith(openHeader)) {
            m_pending.remove(0, openHeader.size());
            m_headerRead = true;
        } else if (activateHeader.startsWith(m_pending) || openHeader.startsWith(m_pending)) {
            // A cut header may still be completed: "act", or nothing at all, waits, while "acx"
            // fits neither word and is invalid.
            return State::incomplete;
        } else {
            return State::invalid;
        }
    }
    if (!m_count) {
        m_count = takeNumber();
        if (!m_count)
            return State::incomplete;
        if (*m_count == 0 || *m_count > maxFiles)
            return State::invalid;
        // Only as much room as the request can have sent so far: a peer that claims many
        // files and sends none costs nothing.
        m_paths.reserve(std::min<qsizetype>(*m_count, 1024));
    }
    // Marks how much of the buffer is taken; the trim comes once, after the loop, not per path.
    qsizetype offset = 0;
    while (quint32(m_paths.size()) < *m_count) {
        if (!m_pathLength) {
            if (m_pending.size() - offset < 4)
                break;
            // Kept across calls: with length 5 and only "/a/" arrived, the four length bytes are
            // trimmed and the next parse() waits for the five path bytes.
            m_pathLength = qFromBigEndian<quint32>(m_pending.constData() + offset);
            offset += 4;
            if (*m_pathLength == 0 || *m_pathLength >= maxPathBytes)
                return State::invalid;
        }
        if (m_pending.size() - offset < qsizetype(*m_pathLength))
            break;
        QByteArray path = m_pending.mid(offset, *m_pathLength);
        offset += *m_pathLength;
        m_pathLength.reset();
        if (!path.startsWith('/') || path.contains('\0'))
            return State::invalid;
        m_paths.append(std::move(path));
    }
    m_pending.remove(0, offset);
    if (quint32(m_paths.size()) < *m_count)
        return State::incomplete;
    return State::open;
}

} // namespace InstanceRequest

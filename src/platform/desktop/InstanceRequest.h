#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// What a later start of the application sends the running instance over its socket, and
// how the running instance reads it back. Two requests:
//
//   "activate\n"                               show yourself
//   "open\n" COUNT (PATH-LENGTH PATH)...       convert these files
//
// COUNT and each PATH-LENGTH are 32-bit big-endian numbers; a path is the file's bytes as
// the file system has them (any bytes but NUL, not only UTF-8), absolute. The reader holds
// a peer to the limits below, so a request can never make it allocate more than they allow.
namespace InstanceRequest {

// At most this many files, each path at most maxPathBytes, the whole request at most
// maxRequestBytes: as many files as a drag can carry.
constexpr quint32 maxFiles = 280'000;
constexpr quint32 maxPathBytes = 4096; // PATH_MAX, with its NUL
constexpr qsizetype maxRequestBytes = 16 * 1024 * 1024;

QByteArray activate();
// Nothing when the files break a limit, or a path is empty, relative or holds a NUL.
std::optional<QByteArray> open(const QList<QByteArray> &paths);

// Reads one request as its bytes arrive, in pieces of any size.
class Reader
{
public:
    enum class State { incomplete, activate, open, invalid };

    // Takes the next bytes; returns the state after them. Bytes after a complete request,
    // and any after an invalid one, are ignored.
    State feed(const QByteArray &bytes);
    State state() const { return m_state; }
    // The files of a complete open request.
    const QList<QByteArray> &paths() const { return m_paths; }

private:
    State parse();
    std::optional<quint32> takeNumber();

    State m_state = State::incomplete;
    QByteArray m_pending; // read but not yet taken apart
    qsizetype m_total = 0;
    bool m_headerRead = false;
    std::optional<quint32> m_count;
    std::optional<quint32> m_pathLength;
    QList<QByteArray> m_paths;
};

} // namespace InstanceRequest

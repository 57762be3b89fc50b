#pragma once

#include <QString>

#include <atomic>
#include <thread>

struct _XDisplay;

// An X client that takes XdndSelection as a drag source does and answers a request for
// its file list in pieces (INCR) that never end, like a broken or hostile program. It
// sends a piece each time the requestor deletes the last one, from a thread of its own.
class EndlessSelectionOwner
{
public:
    static constexpr int pieceBytes = 256 * 1024;

    explicit EndlessSelectionOwner(const QString &displayName);
    ~EndlessSelectionOwner();
    EndlessSelectionOwner(const EndlessSelectionOwner &) = delete;
    EndlessSelectionOwner &operator=(const EndlessSelectionOwner &) = delete;

    bool ownsSelection() const { return m_owns; }
    // File-list bytes sent so far, over every request.
    qint64 bytesSent() const { return m_sent; }

private:
    void serve();

    _XDisplay *m_display = nullptr;
    unsigned long m_window = 0;
    bool m_owns = false;
    std::atomic<qint64> m_sent = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

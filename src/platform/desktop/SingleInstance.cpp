#include "platform/desktop/SingleInstance.h"

#include "platform/desktop/InstanceRequest.h"
#include "platform/logging/LogCategories.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray takenAnswer = "ok\n";
// How long a later start waits for the running instance to take its request.
constexpr int answerTimeoutMs = 2000;
// After an accept that failed for want of descriptors or memory.
constexpr int acceptRetryMs = 200;

// The socket's address. Where the folder's path leaves no room in sun_path for the name, the
// folder is reached through the descriptor this process holds on it.
std::optional<sockaddr_un> socketAddress(const PrivateFolder &folder, const QByteArray &name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QByteArray path = folder.path + '/' + name;
    if (size_t(path.size()) >= sizeof address.sun_path)
        path = "/proc/self/fd/" + QByteArray::number(folder.fd.get()) + '/' + name;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd descriptor{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&descriptor, 1, int(deadline.remainingTime()));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

// All of bytes, or false once the peer is gone or the deadline passed.
bool sendAll(int fd, const QByteArray &bytes, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count > 0)
            sent += count;
        else if (count < 0 && errno == EAGAIN && !waitFor(fd, POLLOUT, deadline))
            return false;
        else if (count < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

// Hands request to the instance that holds the lock; true once it took it.
bool sendRequest(const sockaddr_un &address, const QByteArray &request)
{
    const QDeadlineTimer deadline(answerTimeoutMs);
    FileDescriptor fd;
    for (;;) {
        fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.isOpen())
            return false;
        if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        // Not listening yet (it took the lock a moment ago) or its queue is full.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    if (!peerIsThisUser(fd.get())) {
        qCWarning(lcShell, "The instance socket belongs to another user; not asking it");
        return false;
    }
    if (!sendAll(fd.get(), request, deadline))
        return false;
    // The answer tells that a live instance took the request, not just a socket.
    QByteArray answer;
    while (answer.size() < takenAnswer.size() && waitFor(fd.get(), POLLIN, deadline)) {
        char buffer[16];
        const ssize_t count = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN))
            break;
        if (count > 0)
            answer.append(buffer, count);
    }
    return answer.startsWith(takenAnswer);
}

} // namespace

// One accepted connection, until it has sent its request, closed, or run out of time.
class ActivationRequest : public QObject
{
public:
    ActivationRequest(int accepted, QObject *parent)
        : QObject(parent)
        , fd(accepted)
        , notifier(accepted, QSocketNotifier::Read, this)
        , deadline(this)
    {
        deadline.setSingleShot(true);
        deadline.start(SingleInstance::requestDeadlineMs);
    }

    FileDescriptor fd;
    QSocketNotifier notifier;
    QTimer deadline;
    InstanceRequest::Reader reader;
};

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(QFile::encodeName(name))
    , m_acceptRetry(new QTimer(this))
{
    m_acceptRetry->setSingleShot(true);
    m_acceptRetry->setInterval(acceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_notifier) {
            m_notifier->setEnabled(true);
            acceptConnections();
        } else if (!listen()) {
            m_acceptRetry->start();
        }
    });
}

SingleInstance::~SingleInstance()
{
    // The name goes while the lock still says it is ours.
    if (m_listener.isOpen())
        ::unlinkat(m_folder->fd.get(), m_name.constData(), 0);
    delete m_notifier;
}

QString SingleInstance::serverPath() const
{
    return m_folder ? QFile::decodeName(m_folder->path + '/' + m_name) : QString();
}

bool SingleInstance::claim(const QList<QByteArray> &files)
{
    m_requestTaken = false;
    if (auto folder = PrivateFolder::forRuntimeFiles(m_name))
        m_folder.emplace(std::move(*folder));
    if (!m_folder) {
        qCWarning(lcShell, "No private folder for the instance socket; not checking for "
                           "another instance");
        return true;
    }
    const QByteArray lockName = m_name + ".lock";
    m_lock.reset(::openat(m_folder->fd.get(), lockName.constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (m_lock.isOpen() && ::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0) {
        if (!listen())
            qCWarning(lcShell, "Later starts cannot reach this instance");
        return true;
    }
    if (!m_lock.isOpen() || errno != EWOULDBLOCK) {
        qCWarning(lcShell, "Cannot lock %s: %s; not checking for another instance",
                  qUtf8Printable(QFile::decodeName(m_folder->path + '/' + lockName)),
                  std::strerror(errno));
        m_lock.reset();
        return true;
    }
    // Another process holds the lock: an instance runs, whether or not it answers now.
    m_lock.reset();
    const std::optional<QByteArray> request =
        files.isEmpty() ? InstanceRequest::activate() : InstanceRequest::open(files);
    if (!request) {
        qCWarning(lcShell, "Too many files, or too long a name, to hand to the running instance");
        return false;
    }
    const auto address = socketAddress(*m_folder, m_name);
    m_requestTaken = address && sendRequest(*address, *request);
    if (!m_requestTaken)
        qCWarning(lcShell, "Another instance is running but does not answer (stopped or busy)");
    return false;
}

bool SingleInstance::listen()
{
    const auto address = socketAddress(*m_folder, m_name);
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // We hold the lock, so whatever has the name was left by an instance that is gone.
    ::unlinkat(m_folder->fd.get(), m_name.constData(), 0);
    if (!address || !fd.isOpen() ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0 ||
        ::listen(fd.get(), maxOpenRequests) != 0) {
        qCWarning(lcShell, "Cannot listen on %s: %s", qUtf8Printable(serverPath()),
                  address ? std::strerror(errno) : "name too long");
        return false;
    }
    m_listener.reset(fd.release());
    m_notifier = new QSocketNotifier(m_listener.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::closeListener()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater(); // this may run inside its signal
        m_notifier = nullptr;
    }
    m_listener.reset();
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        FileDescriptor fd(
            ::accept4(m_listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.isOpen()) {
            switch (errno) {
            case EAGAIN:
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // The connection waits in the queue; take it once a descriptor is free. The
                // oldest open request frees one.
                if (!m_requests.isEmpty())
                    dropRequest(m_requests.constFirst());
                m_notifier->setEnabled(false);
                m_acceptRetry->start();
                return;
            default:
                // Never stop answering: a later start would take this one for gone.
                qCWarning(lcShell, "Instance socket failed (%s); listening again",
                          std::strerror(errno));
                closeListener();
                if (!listen())
                    m_acceptRetry->start();
                return;
            }
        }
        if (!peerIsThisUser(fd.get()))
            continue;
        if (m_requests.size() >= maxOpenRequests)
            dropRequest(m_requests.constFirst());
        auto *request = new ActivationRequest(fd.release(), this);
        m_requests.append(request);
        connect(&request->notifier, &QSocketNotifier::activated, this,
                [this, request] { serve(request, false); });
        connect(&request->deadline, &QTimer::timeout, this, [this, request] {
            // What arrived while this process was busy still counts.
            serve(request, true);
        });
    }
}

void SingleInstance::serve(ActivationRequest *request, bool outOfTime)
{
    using State = InstanceRequest::Reader::State;
    InstanceRequest::Reader &reader = request->reader;
    while (reader.state() == State::incomplete) {
        char buffer[64 * 1024];
        const ssize_t count = ::recv(request->fd.get(), buffer, sizeof buffer, 0);
        if (count > 0) {
            reader.feed(QByteArray(buffer, count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN && !outOfTime)
            return; // more to come
        break;      // closed, failed, or out of time with the request still incomplete
    }
    const State state = reader.state();
    const QList<QByteArray> files = reader.paths();
    const bool taken = state == State::activate || state == State::open;
    if (taken)
        ::send(request->fd.get(), takenAnswer.constData(), size_t(takenAnswer.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    dropRequest(request);
    if (state == State::activate)
        Q_EMIT activationRequested();
    else if (state == State::open)
        Q_EMIT filesOpened(files);
}

void SingleInstance::dropRequest(ActivationRequest *request)
{
    m_requests.removeOne(request);
    request->notifier.setEnabled(false);
    request->deadline.stop();
    request->fd.reset();
    request->deleteLater();
}

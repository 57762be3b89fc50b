#include "cli/InterruptSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

// The pipe from the handler, which may run on any thread, to the main thread.
int pipeEnds[2] = {-1, -1};

void onSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Async-signal-safe; a full pipe only means one is already on its way.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &number, 1);
    errno = savedErrno;
}

} // namespace

InterruptSignals::InterruptSignals(QObject *parent)
    : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        if (::read(pipeEnds[0], &number, 1) == 1) {
            // One is enough: the next one, of any of them, ends the program.
            for (const int signal : handled)
                ::signal(signal, SIG_DFL);
            m_notifier->setEnabled(false);
            Q_EMIT caught(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // A second one of the same kind takes its default action even before the main thread
    // has heard of the first.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : handled)
        ::sigaction(signal, &action, nullptr);
}

InterruptSignals::~InterruptSignals()
{
    for (const int signal : handled)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

int InterruptSignals::endBy(int signal)
{
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return 128 + signal;
}

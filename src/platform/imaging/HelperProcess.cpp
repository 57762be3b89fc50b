#include "platform/imaging/HelperProcess.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/LocalPath.h"
#include "platform/imaging/Imaging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr qsizetype maxErrorBytes = 4096;

struct Channel
{
    FileDescriptor ours;
    FileDescriptor theirs;
};

// Our end is non-blocking and closed on exec; theirs becomes one of the child's standard
// streams. The input is a socket so that writing to a child that has gone away fails with
// EPIPE instead of raising SIGPIPE in the whole application.
Channel inputChannel()
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw ImagingError(QStringLiteral("cannot start a helper: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    Channel channel{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    shutdown(fds[0], SHUT_RD);
    return channel;
}

Channel outputChannel()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw ImagingError(QStringLiteral("cannot start a helper: %1")
                               .arg(QString::fromLocal8Bit(std::strerror(errno))));
    Channel channel{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Fewer wake-ups for large outputs; the default size still works if this is refused.
    fcntl(fds[0], F_SETPIPE_SZ, 1024 * 1024);
    return channel;
}

// The child, in a process group of its own so that whatever it starts is ended with it;
// the group is killed and the child reaped whatever way run() is left.
class Child
{
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
        // glibc 2.36 declares pidfd_open() without C linkage for C++.
        , m_exit(int(syscall(SYS_pidfd_open, pid, 0)))
    {}
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child()
    {
        if (m_pid > 0) {
            kill();
            wait();
        }
    }

    // Readable once the child has ended; not open where the kernel has no pidfd.
    int exitDescriptor() const { return m_exit.get(); }

    bool hasEnded() const
    {
        siginfo_t info{};
        // WNOWAIT: the child stays a zombie, so its id (the group's) cannot be taken by
        // another process before the group is killed.
        return waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }

    // The child and everything in its group.
    void kill() const { ::kill(-m_pid, SIGKILL); }

    int wait()
    {
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid;
    FileDescriptor m_exit;
};

// Reads what is there into the room left in `into`; false at the end of the stream. What
// does not fit is dropped, and flagged when overflowed is given.
bool drain(int fd, QByteArray &into, qsizetype &filled, bool *overflowed)
{
    for (;;) {
        char scratch[4096];
        const bool full = filled >= into.size();
        char *target = full ? scratch : into.data() + filled;
        const size_t room = full ? sizeof scratch : size_t(into.size() - filled);
        const ssize_t got = ::read(fd, target, room);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0)
            return false;
        if (!full)
            filled += got;
        else if (overflowed)
            *overflowed = true;
    }
}

} // namespace

namespace HelperProcess {

QByteArray path(const QByteArray &name)
{
    // As bytes: the program may be installed under a folder whose name is not UTF-8.
    static const QByteArray directory = [] {
        const QByteArray self = LocalPath::runningProgram();
        return LocalPath::absoluteClean(self.left(self.lastIndexOf('/') + 1) +
                                        DROPKILN_HELPER_DIR_FROM_BINDIR);
    }();
    const QByteArray program = directory + '/' + name;
    if (::access(program.constData(), X_OK) != 0)
        throw ImagingError(
            QStringLiteral("helper program %1 is missing").arg(LocalPath::display(program)));
    return program;
}

HelperRun run(const QByteArray &program, const QStringList &arguments, const QByteArray &input,
              qsizetype maxOutput, std::chrono::milliseconds timeLimit)
{
    const QDeadlineTimer deadline(timeLimit);
    Channel in = inputChannel();
    Channel out = outputChannel();
    Channel err = outputChannel();

    const QByteArray &nativeProgram = program;
    std::vector<QByteArray> nativeArguments{nativeProgram};
    for (const QString &argument : arguments)
        nativeArguments.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : nativeArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.theirs.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.theirs.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.theirs.get(), STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own (numbered as the child), so that its own children can be ended.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, nativeProgram.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw ImagingError(
            QStringLiteral("cannot start %1: %2")
                .arg(LocalPath::display(program), QString::fromLocal8Bit(std::strerror(spawned))));
    Child child(pid);
    in.theirs.reset();
    out.theirs.reset();
    err.theirs.reset();

    HelperRun result;
    result.output = QByteArray(maxOutput, Qt::Uninitialized);
    result.errors = QByteArray(maxErrorBytes, Qt::Uninitialized);
    qsizetype outputFilled = 0;
    qsizetype errorsFilled = 0;
    qsizetype written = 0;
    bool overflowed = false;
    if (input.isEmpty())
        in.ours.reset();

    // Until it has ended and its output streams are closed, whoever holds them: closing
    // them early does not end the wait, and a process it left behind holding them is
    // ended with its group.
    bool ended = false;
    while (!ended || out.ours.isOpen() || err.ours.isOpen()) {
        if (deadline.hasExpired()) {
            child.kill();
            result.ending = HelperRun::Ending::timedOut;
            break;
        }
        pollfd fds[4] = {{in.ours.get(), POLLOUT, 0},
                         {out.ours.get(), POLLIN, 0},
                         {err.ours.get(), POLLIN, 0},
                         {ended ? -1 : child.exitDescriptor(), POLLIN, 0}};
        // Without a pidfd, the end of a child whose streams are closed is looked for often.
        const bool onlyExitLeft =
            !ended && child.exitDescriptor() < 0 && !out.ours.isOpen() && !err.ours.isOpen();
        const qint64 wait = std::min<qint64>(deadline.remainingTime(), onlyExitLeft ? 10 : 1000);
        if (poll(fds, 4, int(wait)) < 0 && errno != EINTR) {
            child.kill();
            break;
        }
        if (fds[0].revents) {
            const ssize_t sent = send(in.ours.get(), input.constData() + written,
                                      size_t(input.size() - written), MSG_NOSIGNAL);
            if (sent > 0)
                written += sent;
            // Done, or the child stopped reading: either way it gets no more.
            if (written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR))
                in.ours.reset();
        }
        if (fds[1].revents && !drain(out.ours.get(), result.output, outputFilled, &overflowed))
            out.ours.reset();
        if (fds[2].revents && !drain(err.ours.get(), result.errors, errorsFilled, nullptr))
            err.ours.reset();
        if (overflowed) {
            child.kill();
            result.ending = HelperRun::Ending::overflowed;
            break;
        }
        if (!ended && child.hasEnded()) {
            ended = true;
            // Nothing it started may go on writing, or keep its streams open.
            child.kill();
        }
    }
    in.ours.reset();
    out.ours.reset();
    err.ours.reset();

    child.kill();
    const int status = child.wait();
    result.output.truncate(outputFilled);
    result.errors.truncate(errorsFilled);
    if (result.ending == HelperRun::Ending::exited) {
        if (WIFSIGNALED(status)) {
            result.ending = HelperRun::Ending::signalled;
            result.code = WTERMSIG(status);
        } else {
            result.code = WEXITSTATUS(status);
        }
    }
    return result;
}

} // namespace HelperProcess

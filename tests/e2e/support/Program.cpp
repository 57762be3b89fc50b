/*
 * Wraps one QProcess from start to stop and turns its stdout into complete lines. The constructor
 * starts the program and waits for it briefly; later queries pull in what QProcess has buffered
 * before they look at the lines. The raw bytes are kept beside the lines, so a last line without a
 * newline still reaches the logs.
 */
#include "Program.h"

#include <sys/prctl.h>

#include <csignal>

Program::Program(const QString &name, const QString &executable, const QStringList &arguments,
                 const QProcessEnvironment &environment, const QString &stderrPath)
    : m_name(name)
    , m_stderrPath(stderrPath)
    , m_process(std::make_unique<QProcess>())
{
    m_process->setProgram(executable);
    m_process->setArguments(arguments);
    m_process->setProcessEnvironment(environment);
    m_process->setStandardErrorFile(stderrPath);
    // A test that crashes or is killed by CTest's timeout must not leave an X server or a
    // tray host behind on a machine others share.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process->start();
    m_process->waitForStarted(5000);
    // Kept in a member because QProcess reports 0 once the process has ended. It is 0 here if the
    // start failed.
    m_pid = m_process->processId();
}

Program::~Program()
{
    stop();
}

bool Program::isRunning() const
{
    return m_process->state() != QProcess::NotRunning;
}

std::optional<int> Program::exitCode() const
{
    // A program that failed to start still has the default NormalExit status, so the error is
    // checked too.
    if (isRunning() || m_process->exitStatus() != QProcess::NormalExit ||
        m_process->error() == QProcess::FailedToStart)
        return std::nullopt;
    return m_process->exitCode();
}

bool Program::crashed() const
{
    return !isRunning() && m_process->exitStatus() == QProcess::CrashExit;
}

// Splits only what follows m_consumed. With "ab\ncd" it appends "ab" and sets m_consumed to 3;
// "cd" waits until its newline arrives.
void Program::gatherOutput()
{
    m_output += m_process->readAllStandardOutput();
    for (;;) {
        const qsizetype end = m_output.indexOf('\n', m_consumed);
        if (end < 0)
            break;
        m_lines.append(QString::fromUtf8(m_output.mid(m_consumed, end - m_consumed)));
        m_consumed = end + 1;
    }
}

QStringList Program::lines()
{
    gatherOutput();
    return m_lines;
}

std::optional<QString> Program::lineStartingWith(QStringView prefix)
{
    gatherOutput();
    for (const QString &line : std::as_const(m_lines)) {
        if (line.startsWith(prefix))
            return line;
    }
    return std::nullopt;
}

void Program::writeLine(const QByteArray &line)
{
    m_process->write(line + '\n');
    m_process->waitForBytesWritten(1000);
}

void Program::stop(std::chrono::milliseconds grace)
{
    if (isRunning()) {
        m_process->terminate();
        if (!m_process->waitForFinished(int(grace.count()))) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    // Takes in what the program wrote while shutting down, also when it had already exited by
    // itself.
    gatherOutput();
}

QByteArray Program::standardOutput()
{
    gatherOutput();
    return m_output;
}

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

// One program running in an end-to-end session: its stdout is kept as lines for the test
// to wait on, its stderr goes to a file in the session's folder. It is killed with the
// session, and with the test process should that die first.
class Program
{
public:
    Program(const QString &name, const QString &executable, const QStringList &arguments,
            const QProcessEnvironment &environment, const QString &stderrPath);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    const QString &name() const { return m_name; }
    qint64 pid() const { return m_pid; }
    const QString &stderrPath() const { return m_stderrPath; }

    bool isRunning() const;
    bool hasExited() const { return !isRunning(); }
    // The exit code once it exited normally; nothing while it runs or after a crash.
    std::optional<int> exitCode() const;
    bool crashed() const;

    // The complete stdout lines written so far (the event loop must run to gather them).
    QStringList lines();
    // The first line that starts with prefix (u"mapped"), if any was written yet.
    std::optional<QString> lineStartingWith(QStringView prefix);
    bool hasLine(QStringView prefix) { return lineStartingWith(prefix).has_value(); }
    void writeLine(const QByteArray &line);

    // SIGTERM, then SIGKILL when it has not gone within the grace period.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

    // Everything written to stdout so far, for the logs kept after a failure.
    QByteArray standardOutput();

private:
    void gatherOutput();

    QString m_name;
    QString m_stderrPath;
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    QByteArray m_output;
    QStringList m_lines;
    qsizetype m_consumed = 0; // bytes of m_output already split into m_lines
};

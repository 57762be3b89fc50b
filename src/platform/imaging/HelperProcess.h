#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// How one run of a helper program ended, and what it wrote.
struct HelperRun
{
    enum class Ending {
        exited,     // code is the exit status
        signalled,  // code is the signal that ended it
        timedOut,   // killed when its time was up
        overflowed, // killed when it wrote more than was asked for
    };

    Ending ending = Ending::exited;
    int code = 0;
    QByteArray output;
    QByteArray errors; // the start of what it wrote on standard error
};

namespace HelperProcess {

// The full path of one of the application's helper programs, which are installed in
// libexec/dropkiln next to the bin folder of the running program. Throws ImagingError when
// it is missing.
QByteArray path(const QByteArray &name); // the file system's bytes

// Runs program with arguments (no shell, nothing inherited but the environment and the
// three standard streams), feeds it input, and collects at most maxOutput bytes of its
// standard output. It runs in a process group of its own, which is killed once it has
// ended (so nothing it started outlives it) or when timeLimit is up, whether or not its
// streams are still open. Throws ImagingError only when it cannot be started. Safe to call
// from any thread.
HelperRun run(const QByteArray &program, const QStringList &arguments, const QByteArray &input,
              qsizetype maxOutput, std::chrono::milliseconds timeLimit);

} // namespace HelperProcess

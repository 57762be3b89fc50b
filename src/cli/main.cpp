// dropkiln-convert: the conversion engine from a terminal. Converts the given files as one
// batch, exactly as a drop on the tray icon would, but never touches the clipboard.

#include "cli/CommandLine.h"
#include "cli/InterruptSignals.h"
#include "cli/ProgressBar.h"
#include "cli/TerminalText.h"
#include "engine/BatchConverter.h"
#include "jobs/ResultMessages.h"
#include "platform/files/LocalPath.h"
#include "platform/imaging/Imaging.h"
#include "settings/ReadOnlySettings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stop_token>

namespace {

enum ExitStatus { allSaved = 0, someFailed = 1, usageOrFileSystem = 2 };

void printRaw(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Everything printed goes through here (JSON through TerminalText::escapedJson, the help
// text as it is), so that no name or message can reach the terminal's control functions.
void printLine(std::FILE *stream, const QByteArray &line)
{
    printRaw(stream, TerminalText::escaped(line) + '\n');
}

void printLine(std::FILE *stream, const QString &line)
{
    printLine(stream, line.toUtf8());
}

// Paths are printed as their bytes, as ls and find print them, so that a name that is not
// UTF-8 can still be told apart and used again; only control characters are escaped.
QByteArray printedPath(const QUrl &url)
{
    return LocalPath::fromUrl(url);
}

QString failureReason(const ImageResizerError &error)
{
    const QString reason = error.kind == ImageResizerError::Kind::unreadable
                               ? QStringLiteral("cannot read the image")
                               : QStringLiteral("cannot encode the image");
    return error.detail.isEmpty()
               ? reason
               : QStringLiteral("%1 (%2)").arg(reason, error.detail.simplified());
}

void printTotals(const ConversionResult &result)
{
    const Phase phase = resultPhase(result);
    // Nothing is copied here, so a single saved file is only saved.
    const bool singleFileSaved =
        phase.kind() == Phase::Kind::succeeded && result.savedCount + result.failedCount == 1;
    printLine(stdout, singleFileSaved ? QStringLiteral("Saved 1 image") : phase.message());
    if (phase.kind() == Phase::Kind::succeeded)
        printLine(stdout, phase.detail());
}

void printError(const QString &message)
{
    printLine(stderr, QStringLiteral("dropkiln-convert: %1").arg(message));
}

// Log lines name files too: Qt's, and GLib's from libvips.
void printLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    printLine(stderr, qFormatLogMessage(type, context, message));
}

void printGLibLogLine(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    // Debug and info lines stay hidden unless asked for, as with GLib's own handler.
    if ((level & (G_LOG_LEVEL_DEBUG | G_LOG_LEVEL_INFO)) != 0 &&
        !qEnvironmentVariableIsSet("G_MESSAGES_DEBUG"))
        return;
    const char *kind = (level & G_LOG_LEVEL_ERROR) != 0      ? "ERROR"
                       : (level & G_LOG_LEVEL_CRITICAL) != 0 ? "CRITICAL"
                       : (level & G_LOG_LEVEL_WARNING) != 0  ? "WARNING"
                       : (level & G_LOG_LEVEL_MESSAGE) != 0  ? "Message"
                                                             : "INFO";
    printLine(stderr, QByteArray(domain ? domain : "GLib") + '-' + kind + ": " +
                          QByteArray(message ? message : ""));
}

// Output lost to a full disk or a closed pipe is a failure, however the rest went.
int finished(int status)
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return status;
    const int error = errno;
    printError(error != 0 ? QStringLiteral("cannot write to standard output: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(error)))
                          : QStringLiteral("cannot write to standard output"));
    return usageOrFileSystem;
}

} // namespace

int main(int argc, char **argv)
{
    // glibc gives each of libvips' many threads a malloc arena of its own, and each keeps
    // what a large decode freed: a 45-file mixed batch peaked at 510 MiB. One arena per
    // conversion worker peaks at 350 MiB, no slower (bench/README.md).
    Imaging::limitMallocArenas(QThread::idealThreadCount());
    qInstallMessageHandler(printLogLine);
    g_log_set_default_handler(printGLibLogLine, nullptr);
    // libvips sets VIPSHOME while it starts: before any thread runs, or a getenv in another
    // thread may read the environment while it is replaced. When it cannot start, each image
    // fails with the reason.
    try {
        Imaging::initialize();
    } catch (const ImagingError &) {
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dropkiln-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DROPKILN_VERSION));

    // The arguments' own bytes: a file name need not be UTF-8.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const auto parsed = parseCommandLine(arguments);
    if (const auto *error = std::get_if<CommandLineError>(&parsed)) {
        printError(error->message);
        printLine(stderr, QStringLiteral("Try 'dropkiln-convert --help'."));
        return finished(usageOrFileSystem);
    }
    const CommandLine &command = std::get<CommandLine>(parsed);
    // Help and the version never depend on the settings file, whatever is in its place.
    if (command.action == CommandLine::Action::showHelp) {
        printRaw(stdout, usageText().toUtf8());
        return finished(allSaved);
    }
    if (command.action == CommandLine::Action::showVersion) {
        printLine(
            stdout,
            QStringLiteral("dropkiln-convert %1").arg(QCoreApplication::applicationVersion()));
        return finished(allSaved);
    }

    // The tray application's settings, read without ever writing them.
    const ReadOnlySettings stored;
    if (stored.fileWasUnreadable())
        printError(QStringLiteral("cannot read the settings file %1; using the default settings")
                       .arg(stored.filePath()));
    if (command.action == CommandLine::Action::showSettings) {
        printRaw(stdout, TerminalText::escapedJson(
                             QJsonDocument(stored.toJson()).toJson(QJsonDocument::Compact)) +
                             '\n');
        return finished(stored.fileWasUnreadable() ? someFailed : allSaved);
    }
    const ConversionOptions options = command.options(stored.settings().conversionOptions());

    // Each file's line as it is written, also into a pipe or a log: what was written is
    // known while the batch runs, and if it is cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ProgressBar progressBar(stderr, command.sources.size());
    BatchObserver observer;
    observer.progress = [&](qsizetype done, qsizetype) { progressBar.update(done); };
    observer.written = [&](const WrittenImage &image) {
        progressBar.clear();
        // Concatenated: arg() would expand a "%1" inside a name.
        printLine(stdout, printedPath(image.source) + " -> " + printedPath(image.destination) +
                              " (" + QByteArray::number(image.pixelSize.width()) + 'x' +
                              QByteArray::number(image.pixelSize.height()) + ", " +
                              QByteArray::number(image.bytes) + " bytes)");
    };
    observer.failed = [&](const ImageResizerError &error) {
        progressBar.clear();
        printLine(stdout, printedPath(error.url) + ": failed: " + failureReason(error).toUtf8());
    };
    observer.notSaved = [&](const QUrl &source, const QString &reason) {
        progressBar.clear();
        printLine(stdout, printedPath(source) + ": failed: cannot save the image (" +
                              reason.toUtf8() + ')');
    };

    // Ctrl+C or a SIGTERM: the files in progress are finished and written, the rest left.
    InterruptSignals interrupts;
    std::stop_source stop;
    int interruptedBy = 0;
    QObject::connect(&interrupts, &InterruptSignals::caught, &app, [&](int signal) {
        interruptedBy = signal;
        stop.request_stop();
    });

    const qsizetype total = command.sources.size();
    int status = usageOrFileSystem;
    convertImages(command.sources, options, nullptr, observer, stop.get_token())
        .then(&app,
              [&](const ConversionResult &result) {
                  progressBar.clear();
                  if (interruptedBy != 0) {
                      printLine(stdout, QStringLiteral("Interrupted: saved %1 of %2 images")
                                            .arg(result.savedCount)
                                            .arg(total));
                  } else {
                      printTotals(result);
                  }
                  if (!result.writeError.isEmpty()) {
                      printError(
                          QStringLiteral("cannot save the images: %1").arg(result.writeError));
                      status = usageOrFileSystem;
                  } else {
                      status = result.failedCount > 0 ? someFailed : allSaved;
                  }
                  QCoreApplication::quit();
              })
        .onFailed(&app,
                  [&](const FileSystemError &error) {
                      progressBar.clear();
                      printError(QStringLiteral("cannot save the images: %1").arg(error.message()));
                      status = usageOrFileSystem;
                      QCoreApplication::quit();
                  })
        .onFailed(&app, [&] {
            // Anything else (out of memory, say) must still end the program.
            progressBar.clear();
            printError(QStringLiteral("the batch failed unexpectedly"));
            status = usageOrFileSystem;
            QCoreApplication::quit();
        });
    app.exec();
    status = finished(status);
    // Ended as the signal would have ended it, so that a calling shell or script stops too.
    return interruptedBy != 0 ? InterruptSignals::endBy(interruptedBy) : status;
}

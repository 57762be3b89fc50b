// What a person waits for after a drop: in the tray application, running in a session of
// its own (Xvfb, openbox, trayer, picom), from the release of the button over the popover's
// drop zone to the result the zone shows; against dropkiln-convert on the same files, from
// its start to its end (its own start-up included, which the running app does not pay).
// Rounds alternate which of the two goes first, so the machine's load falls on both alike.
//
//     dropkiln-latency-bench [--rounds N] [--counts 1,20] [--inputs DIR] [--work DIR]
//                            [--convert PATH] [--keep-log FILE]
//
// The drop moment is the XTEST release, taken on CLOCK_MONOTONIC once the X server has
// handled it; the result moment is the app's own log line for the result phase, stamped by
// Qt on the same clock (%{time boot}), so how often the log is polled does not matter.
// Without --inputs, camera-size JPEGs (6000 x 4000, Q92) are made from noise and gradients
// into the work folder (default /tmp/dropkiln-latency), once.

#include "AppSession.h"

#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using vips::VImage;

namespace {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, as Qt's %{time boot}

double secondsNow()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Options
{
    int rounds = 5;
    QList<int> counts{1, 20};
    QString inputs;
    QString work = u"/tmp/dropkiln-latency"_s;
    QString convert = QStringLiteral(DROPKILN_BENCH_BIN_DIR "/dropkiln-convert");
    QString keepLog; // where the app's log is copied at the end, for a look at its stamps
};

std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &name = arguments[i];
        if (i + 1 >= arguments.size())
            return std::nullopt;
        const QString value = arguments[++i];
        if (name == u"--rounds"_s) {
            options.rounds = std::max(1, value.toInt());
        } else if (name == u"--counts"_s) {
            options.counts.clear();
            for (const QString &count : value.split(u',')) {
                if (count.toInt() <= 0)
                    return std::nullopt;
                options.counts.append(count.toInt());
            }
        } else if (name == u"--inputs"_s) {
            options.inputs = value;
        } else if (name == u"--work"_s) {
            options.work = value;
        } else if (name == u"--convert"_s) {
            options.convert = value;
        } else if (name == u"--keep-log"_s) {
            options.keepLog = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// Colour drifting over cells of the given size: coarse noise enlarged smoothly.
VImage drift(int width, int height, int cell, double sigma, int seed)
{
    std::vector<VImage> bands;
    for (int band = 0; band < 3; ++band)
        bands.push_back(VImage::gaussnoise(
            width / cell + 2, height / cell + 2,
            VImage::option()->set("mean", 0.0)->set("sigma", sigma)->set("seed", seed * 7 + band)));
    return VImage::bandjoin(bands)
        .resize(double(cell), VImage::option()->set("kernel", VIPS_KERNEL_CUBIC))
        .crop(0, 0, width, height);
}

// A photo-like picture: a diagonal gradient, colour drifting at two scales, sensor grain.
void writeCameraJpeg(const QString &path, int seed)
{
    const int width = 6000, height = 4000;
    const VImage xy = VImage::xyz(width, height);
    const VImage gradient = VImage::bandjoin({xy[0] * (90.0 / width) + xy[1] * (60.0 / height),
                                              xy[0] * (40.0 / width), xy[1] * (120.0 / height)});
    std::vector<VImage> grain;
    for (int band = 0; band < 3; ++band)
        grain.push_back(VImage::gaussnoise(width, height,
                                           VImage::option()
                                               ->set("mean", 0.0)
                                               ->set("sigma", 6.0)
                                               ->set("seed", seed * 7 + 5 + band)));
    const VImage picture = gradient + drift(width, height, 400, 40, seed) +
                           drift(width, height, 24, 18, seed + 1000) + VImage::bandjoin(grain) + 70;
    picture.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(path.toLocal8Bit().constData(), VImage::option()->set("Q", 92));
}

// The JPEGs to drop, at least `needed` of them: those in --inputs, else made once into the
// work folder.
QStringList prepareInputs(const Options &options, int needed)
{
    const QStringList filters{u"*.jpg"_s, u"*.jpeg"_s, u"*.JPG"_s, u"*.JPEG"_s};
    if (!options.inputs.isEmpty()) {
        QStringList files;
        const QDir folder(options.inputs);
        for (const QString &name : folder.entryList(filters, QDir::Files, QDir::Name))
            files.append(folder.absoluteFilePath(name));
        return files;
    }
    const QString folder = options.work + u"/inputs"_s;
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < needed; ++i) {
        const QString path = folder + u"/camera-%1.jpg"_s.arg(i + 1, 2, 10, QChar(u'0'));
        if (!QFileInfo::exists(path)) {
            std::printf("making %s\n", qPrintable(path));
            std::fflush(stdout);
            const QString partial = path + u".part"_s;
            writeCameraJpeg(partial, i + 1);
            QFile::rename(partial, path);
        }
        files.append(path);
    }
    return files;
}

void removeFiles(const QString &folder)
{
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

qsizetype fileCount(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

// A process's CPU time so far (user + system, all its threads), in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Timing
{
    double wall = 0; // seconds
    double cpu = 0;  // seconds, user + system
};

// Runs the converter to its end; returns its wall time in seconds, or nothing if it failed.
std::optional<Timing> runConverter(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &environment)
{
    std::vector<QByteArray> storage;
    storage.push_back(program.toLocal8Bit());
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (const QString &entry : environment.toStringList())
        envStorage.push_back(entry.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &item : envStorage)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto cpu = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return Timing{seconds, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

// Lets the event loop run for duration without spinning (the harness's pace() polls).
void sleepInEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Spread
{
    double median, low, high;
};

Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// The tray application in its session, with its popover open, fed by drags. The end-to-end
// fixture is used for its session and steps only; it runs no test.
class TrayApp : public DropkilnSession
{
public:
    void TestBody() override {}

    bool start()
    {
        session = std::make_unique<Session>(SessionOptions::desktop());
        if (!session->isReady()) {
            std::fprintf(stderr, "no session: %s\n", qPrintable(session->error()));
            return false;
        }
        QProcessEnvironment stamped;
        stamped.insert(u"QT_MESSAGE_PATTERN"_s, u"%{time boot} %{message}"_s);
        app = &launchDropkiln(*session, stamped);
        if (!waitUntil(
                *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
                "the icon docks in the tray"))
            return false;
        icon = *windowWithRole(*session, u"tray-icon"_s, true);
        return true;
    }

    QString outputFolder() const { return session->downloads() + u"/Dropkiln"_s; }
    QString folder() const { return session->folder(); }
    QString logPath() const { return app->stderrPath(); }
    const QProcessEnvironment &environment() const { return session->environment(); }

    // From the release over the drop zone to the result on display, or nothing. The CPU
    // time is the app's over that span.
    std::optional<Timing> drop(const QStringList &files)
    {
        if (!isShown(*session, u"popover"_s))
            openPopover();
        const std::optional<XWindow> popover = windowWithRole(*session, u"popover"_s, true);
        if (!popover)
            return std::nullopt;
        const QRect placed = session->x().geometry(*popover);
        const QPoint zone = placed.topLeft() + QPoint(placed.width() / 2, 60);

        Program &source = beginDrag(files);
        session->input().moveSmoothly(zone);
        // A person lets go once the zone lights up.
        if (!waitUntil(
                *session,
                [&] {
                    const QStringList lines = source.lines().filter(u"drag-action"_s);
                    return !lines.isEmpty() && lines.last() == u"drag-action copy"_s;
                },
                2s, "the zone takes the drag"))
            return std::nullopt;
        const qint64 logStart = QFileInfo(app->stderrPath()).size();
        const double cpuBefore = cpuSecondsOf(app->pid());
        session->input().release();
        const double released = secondsNow();

        // Only the new part of the log is read, and seldom: the app stamps its own lines,
        // so the poll adds nothing to the figure. The harness's waits keep a core busy,
        // which the conversion needs: this one sleeps.
        std::optional<double> shown;
        QFile log(app->stderrPath());
        QByteArray tail;
        const QDeadlineTimer deadline(120s);
        while (!shown && !deadline.hasExpired()) {
            sleepInEventLoop(25ms);
            if (!log.isOpen() && (!log.open(QIODevice::ReadOnly) || !log.seek(logStart)))
                continue;
            tail += log.readAll();
            shown = resultStamp(QString::fromUtf8(tail));
        }
        const double cpu = cpuSecondsOf(app->pid()) - cpuBefore;
        waitUntil(
            *session, [&] { return source.hasLine(u"drag-finished"); }, 5s, "the drag ends");
        source.stop();
        if (!shown)
            return std::nullopt;
        // Back to rest before the next drop, so that no drop meets another's result.
        waitUntil(
            *session,
            [&] {
                tail += log.readAll();
                return tail.contains("Phase::idle");
            },
            10s, "the zone returns to rest");
        return Timing{*shown - released, cpu};
    }

private:
    // The stamp of the first result line in log, if there is one yet.
    static std::optional<double> resultStamp(const QString &log)
    {
        static const QRegularExpression line(
            u"^\\s*(\\d+\\.\\d{3}) phase Phase::(succeeded|failed)"_s,
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(log);
        if (!match.hasMatch())
            return std::nullopt;
        if (match.captured(2) == u"failed"_s)
            std::fprintf(stderr, "the app reports a failure\n");
        return match.captured(1).toDouble();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (VIPS_INIT(argv[0]))
        vips_error_exit(nullptr);
    const std::optional<Options> parsed = parse(QCoreApplication::arguments());
    if (!parsed) {
        std::fprintf(stderr, "usage: dropkiln-latency-bench [--rounds N] [--counts 1,20] "
                             "[--inputs DIR] [--work DIR] [--convert PATH] [--keep-log FILE]\n");
        return 2;
    }
    const Options &options = *parsed;
    const int needed = *std::max_element(options.counts.begin(), options.counts.end());
    const QStringList inputs = prepareInputs(options, needed);
    if (inputs.size() < needed) {
        std::fprintf(stderr, "%lld JPEGs found, %d needed\n", qlonglong(inputs.size()), needed);
        return 2;
    }

    TrayApp tray;
    if (!tray.start())
        return 1;
    const QString cliFolder = tray.folder() + u"/cli-out"_s;
    std::printf("app: %s\nconverter: %s\ninputs: %s ...\n\n", qPrintable(Tools::dropkiln()),
                qPrintable(options.convert), qPrintable(inputs.first()));

    // Per file count: the app's timings and the converter's.
    std::map<int, std::vector<Timing>> appTimes, cliTimes;
    for (int round = 0; round < options.rounds; ++round) {
        for (const int count : options.counts) {
            const QStringList files = inputs.mid(0, count);
            for (int turn = 0; turn < 2; ++turn) {
                // Even rounds start with the app, odd rounds with the converter.
                const bool appTurn = (turn == 0) == (round % 2 == 0);
                std::optional<Timing> timing;
                if (appTurn) {
                    removeFiles(tray.outputFolder());
                    timing = tray.drop(files);
                    if (!timing || fileCount(tray.outputFolder()) != count) {
                        std::fprintf(stderr, "the app's drop of %d failed\n", count);
                        return 1;
                    }
                    appTimes[count].push_back(*timing);
                } else {
                    removeFiles(cliFolder);
                    timing = runConverter(options.convert,
                                          QStringList{u"--size"_s, u"1280"_s, u"--quality"_s,
                                                      u"85"_s, u"--format"_s, u"original"_s,
                                                      u"--output"_s, cliFolder} +
                                              files,
                                          tray.environment());
                    if (!timing || fileCount(cliFolder) != count) {
                        std::fprintf(stderr, "the converter's run on %d failed\n", count);
                        return 1;
                    }
                    cliTimes[count].push_back(*timing);
                }
                std::printf("round %d, %2d files: %s %7.3f s wall, %7.3f s CPU\n", round + 1, count,
                            appTurn ? "app" : "cli", timing->wall, timing->cpu);
                std::fflush(stdout);
            }
        }
    }

    if (!options.keepLog.isEmpty()) {
        QFile::remove(options.keepLog);
        QFile::copy(tray.logPath(), options.keepLog);
    }

    const auto column = [](const std::vector<Timing> &timings, double Timing::*field) {
        std::vector<double> values;
        for (const Timing &timing : timings)
            values.push_back(timing.*field);
        return spreadOf(values);
    };
    std::printf("\nmedians over %d rounds, (min-max)\n", options.rounds);
    std::printf("%5s  %-23s  %-23s  %7s  %7s  %7s\n", "files", "app wall s", "cli wall s",
                "app/cli", "app CPU", "cli CPU");
    for (const int count : options.counts) {
        const Spread a = column(appTimes[count], &Timing::wall);
        const Spread c = column(cliTimes[count], &Timing::wall);
        std::printf("%5d  %6.3f (%6.3f-%6.3f)  %6.3f (%6.3f-%6.3f)  %7.3f  %7.3f  %7.3f\n", count,
                    a.median, a.low, a.high, c.median, c.low, c.high, a.median / c.median,
                    column(appTimes[count], &Timing::cpu).median,
                    column(cliTimes[count], &Timing::cpu).median);
    }
    return 0;
}

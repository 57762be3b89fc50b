#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

// The tools talk to the test through stdout, one line per event, flushed at once so the
// test sees each line as it happens.
inline void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The test's commands come on stdin, one a line; the tool quits when the test goes away.
// Keep the returned notifier for as long as commands may come.
inline std::unique_ptr<QSocketNotifier>
readCommands(const std::function<void(const QString &)> &handle)
{
    auto input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input.get(), &QSocketNotifier::activated, input.get(), [handle, pending] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending->append(buffer, count);
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end));
            pending->remove(0, end + 1);
            handle(line);
        }
    });
    return input;
}

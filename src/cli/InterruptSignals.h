#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGINT, SIGTERM and SIGHUP into a signal on the main thread, so that an interrupted
// batch can keep what it finished and say so before the program ends. Only the first one is
// caught: a second one ends the program at once, as if nothing caught it.
class InterruptSignals : public QObject
{
    Q_OBJECT

public:
    explicit InterruptSignals(QObject *parent = nullptr);
    ~InterruptSignals() override;

    InterruptSignals(const InterruptSignals &) = delete;
    InterruptSignals &operator=(const InterruptSignals &) = delete;

    // Ends the process by `signal`, as the uncaught signal would have (the shell then
    // reports 128 + its number); returns 128 + signal only if that did not end it.
    static int endBy(int signal);

Q_SIGNALS:
    void caught(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};

#pragma once

#include "jobs/Phase.h"

#include <QObject>

// The one observable record of the current job, shared by the icon, the drop shelf and the
// popover. Only the job driver writes it; everything runs on the main thread.
class ConversionStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)

public:
    using Phase = ::Phase;

    explicit ConversionStatus(QObject *parent = nullptr);

    Phase phase() const { return m_phase; }
    // Observers hear only of a real change: an equal phase is dropped silently.
    void setPhase(const Phase &phase);

Q_SIGNALS:
    void phaseChanged(const Phase &phase);

private:
    Phase m_phase;
};

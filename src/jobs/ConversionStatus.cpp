/*
 * Stores the new phase before signalling, so slots that call phase() already see it.
 */
#include "jobs/ConversionStatus.h"

ConversionStatus::ConversionStatus(QObject *parent)
    : QObject(parent)
{}

void ConversionStatus::setPhase(const Phase &phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged(m_phase);
}

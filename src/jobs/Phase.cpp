/*
 * Reads a phase's payload and prints it for debugging. The accessors use std::get_if, which gives
 * null for any other case, so asking for a payload the phase lacks yields 0 or an empty string
 * instead of throwing.
 */
#include "jobs/Phase.h"

qsizetype Phase::count() const
{
    const auto *processing = std::get_if<Processing>(&m_value);
    return processing ? processing->count : 0;
}

QString Phase::message() const
{
    if (const auto *succeeded = std::get_if<Succeeded>(&m_value))
        return succeeded->message;
    if (const auto *failed = std::get_if<Failed>(&m_value))
        return failed->message;
    return {};
}

QString Phase::detail() const
{
    const auto *succeeded = std::get_if<Succeeded>(&m_value);
    return succeeded ? succeeded->detail : QString();
}

QDebug operator<<(QDebug debug, const Phase &phase)
{
    const QDebugStateSaver saver(debug);
    debug.nospace();
    // kind() is the variant's index cast to Kind, so the enumerators must stay in the order of
    // Value's alternatives.
    switch (phase.kind()) {
    case Phase::Kind::idle:
        debug << "Phase::idle";
        break;
    case Phase::Kind::processing:
        debug << "Phase::processing(" << phase.count() << ')';
        break;
    case Phase::Kind::succeeded:
        debug << "Phase::succeeded(" << phase.message() << ", " << phase.detail() << ')';
        break;
    case Phase::Kind::failed:
        debug << "Phase::failed(" << phase.message() << ')';
        break;
    }
    return debug;
}

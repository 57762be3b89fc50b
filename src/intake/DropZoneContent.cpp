/*
 * Turns a job phase into the symbol, headline and optional detail a drop zone shows. The type held
 * in the phase selects the handler, and nothing is remembered between calls.
 */
#include "intake/DropZoneContent.h"

#include <variant>

namespace {

// Inherits the call operators of the lambdas it is built from, so overload resolution picks the
// one that fits the type at hand.
template <class... Cases> struct Overloaded : Cases...
{
    using Cases::operator()...;
};

QString resizingHeadline(qsizetype count)
{
    // Only exactly one file reads in the singular; 0 takes the plural like 2 and more.
    if (count == 1)
        return QStringLiteral("Resizing\u2026");
    return QStringLiteral("Resizing ") + QString::number(count) + QStringLiteral(" images\u2026");
}

} // namespace

DropZoneContent DropZoneContent::forPhase(const Phase &phase, const QString &idleMessage)
{
    // An alternative that none of these lambdas accepts fails to compile. An empty third member
    // means no detail, as opposed to a detail that is an empty string.
    return std::visit(
        Overloaded{
            [&](const Phase::Idle &) {
                return DropZoneContent{QStringLiteral("square.and.arrow.down"), idleMessage, {}};
            },
            [](const Phase::Processing &processing) {
                return DropZoneContent{QStringLiteral("arrow.triangle.2.circlepath"),
                                       resizingHeadline(processing.count),
                                       {}};
            },
            [](const Phase::Succeeded &succeeded) {
                return DropZoneContent{QStringLiteral("checkmark.circle"), succeeded.message,
                                       succeeded.detail};
            },
            [](const Phase::Failed &failed) {
                return DropZoneContent{
                    QStringLiteral("exclamationmark.triangle"), failed.message, {}};
            },
        },
        phase.value());
}

/*
 * Turns the kind of a failed check into one sentence for the user, which StandardUserDriver hands
 * to the window for checks the user started.
 */
#include "platform/updates/UpdateCheckError.h"

QString UpdateCheckError::message() const
{
    // There is no default case, so compilers that check enum switches can point out a new Kind
    // without a text here.
    switch (kind) {
    case Kind::InsecureFeed:
        return QStringLiteral("The update address is not secure, so no check was made.");
    case Kind::InsecureRedirect:
        return QStringLiteral(
            "The update server sent the check on to an address that is not secure, so it was "
            "stopped.");
    case Kind::Unreachable:
        return QStringLiteral("The update server could not be reached. Check your internet "
                              "connection and try again later.");
    case Kind::UntrustedServer:
        return QStringLiteral("The update server's identity could not be verified.");
    case Kind::TimedOut:
        return QStringLiteral("The update server took too long to answer. Try again later.");
    case Kind::ServerError:
        // 0 means that no status is known, so the number is left out; 503 gives "(HTTP 503)".
        if (httpStatus > 0)
            return QStringLiteral(
                       "The update server reported a problem (HTTP %1). Try again later.")
                .arg(httpStatus);
        return QStringLiteral("The update server reported a problem. Try again later.");
    case Kind::TooLarge:
        return QStringLiteral(
            "The update information is larger than expected, so it was not read.");
    case Kind::Malformed:
        return QStringLiteral("The update information could not be understood.");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

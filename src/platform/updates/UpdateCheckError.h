#pragma once

#include <QString>

// Why a check for updates ended without an answer. message() says it in plain words for the
// update window.
struct UpdateCheckError
{
    enum class Kind {
        InsecureFeed,     // the feed address is not https (nor plain http on loopback)
        InsecureRedirect, // the server redirected to such an address
        Unreachable,
        UntrustedServer, // TLS failed: certificate or handshake
        TimedOut,
        ServerError, // an HTTP status other than 200, or endless redirects
        TooLarge,
        Malformed
    };

    Kind kind = Kind::Unreachable;
    int httpStatus = 0; // for ServerError, when the server sent one

    QString message() const;

    friend bool operator==(const UpdateCheckError &, const UpdateCheckError &) = default;
};

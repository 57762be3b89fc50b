#pragma once

#include <QUrl>

// Whether the feed may be fetched from url, first or after a redirect: https, or plain http
// to a literal loopback address (127.0.0.0/8, ::1) so tests can serve a feed locally. A host
// name such as "localhost" is not trusted to be loopback. URLs carrying credentials are
// refused: the check sends nothing but its User-Agent.
bool isAllowedFeedUrl(const QUrl &url);

// Whether a fetch of from may follow a redirect to to: to must be allowed, and a feed
// fetched over https never falls back to plain http, not even to loopback (a feed server
// must not be able to send the check to services on the user's own machine).
bool isAllowedFeedRedirect(const QUrl &from, const QUrl &to);

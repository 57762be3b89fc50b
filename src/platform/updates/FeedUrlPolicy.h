#pragma once

#include <QUrl>

// Whether the feed may be fetched from url: https to a host on the public internet, or plain
// http to a literal loopback address (127.0.0.0/8, ::1) so tests can serve a feed locally.
// Over https, names and addresses that reach the user's own machine or local network are
// refused (loopback, "localhost" and names under it, private, shared, link-local, unspecified,
// multicast and reserved addresses, IPv4 inside IPv6 included): a feed must not be able to
// send the check to services there. URLs carrying credentials are refused: the check sends
// nothing but its User-Agent.
bool isAllowedFeedUrl(const QUrl &url);

// Whether a fetch of from may follow a redirect to to: to must be allowed, and a feed
// fetched over https never falls back to plain http, not even to loopback.
bool isAllowedFeedRedirect(const QUrl &from, const QUrl &to);

#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

// The URLs of a text/uri-list (RFC 2483), in their order: one per line, lines ending in
// CRLF (a bare LF is taken too), lines starting with '#' are comments. Lines that are no
// valid URL are left out.
QList<QUrl> parseUriList(const QByteArray &list);

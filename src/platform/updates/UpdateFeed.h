#pragma once

#include "platform/updates/UpdateCheckError.h"
#include "platform/updates/UpdateItem.h"

#include <QByteArray>

#include <variant>

// Reads the update feed, a JSON object such as
//
//   { "version": "2.1.0", "displayVersion": "2.1", "releasePage": "https://...",
//     "releaseNotes": "Faster PNG output." }
//
// "version" and "releasePage" are required; "displayVersion" defaults to "version";
// "releaseNotes" is optional plain text; other keys are ignored so the feed can grow.
// Anything else (wrong kinds, a release page that is not https, a display version with
// control characters or longer than 64 characters) is a Malformed error.
std::variant<UpdateItem, UpdateCheckError> parseUpdateFeed(const QByteArray &json);

#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

class Session;

// The clipboard as another program sees it, read with xclip in the session.
namespace Clipboard {

// The bytes offered under mimeType; nothing when no one owns the clipboard or the owner
// does not offer that type.
std::optional<QByteArray> read(Session &session, const QString &mimeType);
// The types the owner offers (its TARGETS).
QByteArrayList types(Session &session);

} // namespace Clipboard

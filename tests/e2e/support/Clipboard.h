#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

class Program;
class Session;

// The clipboard as another program sees it, read with xclip in the session.
namespace Clipboard {

// The bytes offered under mimeType; nothing when no one owns the clipboard or the owner
// does not offer that type.
std::optional<QByteArray> read(Session &session, const QString &mimeType);
// The types the owner offers (its TARGETS).
QByteArrayList types(Session &session);
// Puts bytes on the clipboard under mimeType, as `xclip -selection clipboard -t` does;
// xclip serves them until another program takes the clipboard. Returns once it owns the
// clipboard (nothing when it does not within a few seconds).
Program *offer(Session &session, const QString &mimeType, const QByteArray &bytes);

} // namespace Clipboard

#pragma once

#include <QByteArray>

// Text bound for a terminal, with every control character made visible so that a file
// name or a message cannot move the cursor, clear the screen or set the window title.
namespace TerminalText {

// C0 controls, DEL, C1 controls (U+0080 to U+009F, and single bytes 0x80 to 0x9F that
// are no part of a UTF-8 character, which 8-bit terminals take as C1) and the bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069) become "\xNN", one per byte; a backslash becomes
// "\\", so an escape cannot be taken for a name's own text. Everything else passes as it is, bytes
// that are not UTF-8 included.
QByteArray escaped(const QByteArray &bytes);

// For JSON text (UTF-8, as QJsonDocument writes it): DEL, C1 and bidirectional controls,
// which JSON lets strings hold raw, become "\uNNNN"; the result is the same JSON value.
QByteArray escapedJson(const QByteArray &json);

} // namespace TerminalText

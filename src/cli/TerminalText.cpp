/*
 * Walks bytes one UTF-8 character at a time and rewrites those a terminal could act on. Both
 * public functions decode at the current offset and step by the character's length, or by one byte
 * where nothing valid starts, so the loops keep advancing and pick up the next valid character.
 * One writes hex for each byte, the other a JSON escape for each code point.
 */
#include "cli/TerminalText.h"

namespace TerminalText {

namespace {

bool isContinuation(char byte)
{
    return (uchar(byte) & 0xc0) == 0x80;
}

struct Character
{
    qsizetype length = 0; // 0: no valid UTF-8 character starts here
    char32_t codePoint = 0;
};

// The UTF-8 character at bytes[at], strictly: no overlong forms, no surrogates, nothing
// past U+10FFFF.
Character characterAt(const QByteArray &bytes, qsizetype at)
{
    const uchar lead = uchar(bytes[at]);
    qsizetype length = 0;
    char32_t codePoint = 0;
    // Allowed range of the second byte: leads e0 and f0 raise the low end against overlong forms,
    // ed lowers the high end to exclude surrogates, and f4 stops at U+10FFFF.
    uchar low = 0x80;
    uchar high = 0xbf;
    if (lead < 0x80)
        return {1, lead};
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return {};
    }
    // Must come before the reads below; a character cut off by the end of the data counts as
    // invalid.
    if (at + length > bytes.size())
        return {};
    const uchar second = uchar(bytes[at + 1]);
    if (second < low || second > high)
        return {};
    for (qsizetype i = 1; i < length; ++i) {
        if (!isContinuation(bytes[at + i]))
            return {};
        // Each further byte adds six bits: c2 9b gives (0x02 << 6) | 0x1b = U+009B.
        codePoint = (codePoint << 6) | (uchar(bytes[at + i]) & 0x3f);
    }
    return {length, codePoint};
}

bool isControl(char32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

// Embeddings, overrides and isolates: a terminal that follows them shows the rest of the
// line reversed, so a name could pass for another one.
bool isBidiControl(char32_t codePoint)
{
    return (codePoint >= 0x202a && codePoint <= 0x202e) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void appendHex(QByteArray &out, const QByteArray &bytes)
{
    for (const char byte : bytes)
        out += "\\x" + QByteArray(1, byte).toHex();
}

} // namespace

QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const Character character = characterAt(bytes, at);
        // Not UTF-8: the byte alone, which is a C1 control in 8-bit terminals.
        const qsizetype length = character.length > 0 ? character.length : 1;
        // A stray byte is judged by its own value: 9b gets escaped, e9 passes.
        const char32_t codePoint = character.length > 0 ? character.codePoint : uchar(bytes[at]);
        const QByteArray piece = bytes.mid(at, length);
        if (isControl(codePoint) || isBidiControl(codePoint))
            appendHex(out, piece);
        else if (codePoint == '\\')
            out += "\\\\";
        else
            out += piece;
        at += length;
    }
    return out;
}

QByteArray escapedJson(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype at = 0; at < json.size();) {
        const Character character = characterAt(json, at);
        const qsizetype length = character.length > 0 ? character.length : 1;
        // C0 controls need no test: valid JSON has them raw only as whitespace between tokens,
        // where an escape would break the syntax.
        if (character.length > 0 && ((character.codePoint >= 0x7f && character.codePoint <= 0x9f) ||
                                     isBidiControl(character.codePoint)))
            out += "\\u" + QByteArray::number(uint(character.codePoint), 16).rightJustified(4, '0');
        else
            out += json.mid(at, length);
        at += length;
    }
    return out;
}

} // namespace TerminalText

/*
 * Checks two ways of making text harmless to print on a terminal. One turns raw bytes into visible
 * \xNN notation and is compared with a table of exact results; the other works on JSON, where the
 * output must still parse to the same value. In both, control characters and bidirectional
 * controls must not come through raw, while other printable text does.
 */
#include "cli/TerminalText.h"

#include "support/Fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Byte arrays rather than C strings, so that a case can hold a NUL in the middle.
struct EscapeCase
{
    const char *name;
    QByteArray raw;
    QByteArray printed;
};

TEST(TerminalText, ControlCharactersBecomeVisibleAndTheRestStays)
{
    // Some literals are split because a hex escape swallows the hex digits that follow: unsplit,
    // \x9b2 would be read as one number. A backslash in the input is doubled, so the typed text
    // \x1b cannot be confused with an escaped ESC byte. In the truncated character, E2 stays but
    // 80 is escaped, as it no longer belongs to a valid character and falls in the C1 range.
    const QList<EscapeCase> cases{
        {"plain", "photo-640px.jpg", "photo-640px.jpg"},
        {"title sequence", "a\x1b]0;owned\x07.png", "a\\x1b]0;owned\\x07.png"},
        {"clear screen", "\x1b[2J", "\\x1b[2J"},
        {"line breaks", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {"NUL", QByteArray("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI in UTF-8",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"lone C1 byte",
         "a\x9b"
         "2J",
         "a\\x9b2J"},
        {"backslash", "a\\x1b", "a\\\\x1b"},
        // Right-to-left override and isolate: the terminal would show "gpj.exe" reversed.
        {"bidi override", "a\xe2\x80\xaegpj.exe", "a\\xe2\\x80\\xaegpj.exe"},
        {"bidi embeddings and isolates", "\xe2\x80\xaa\xe2\x80\xac\xe2\x81\xa6\xe2\x81\xa9",
         "\\xe2\\x80\\xaa\\xe2\\x80\\xac\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
        // Neighbours that are no bidirectional controls stay.
        {"dashes and spaces around them", "\xe2\x80\x94\xe2\x80\xaf\xe2\x81\xaa",
         "\xe2\x80\x94\xe2\x80\xaf\xe2\x81\xaa"},
        // Kept as they are: printable UTF-8 (some with bytes 0x80 to 0x9F inside) and bytes
        // that are not UTF-8.
        {"UTF-8", "\xc3\xa9t\xc3\xa9 \xc4\x81 \xe2\x80\x94 \xf0\x9f\x93\xb7",
         "\xc3\xa9t\xc3\xa9 \xc4\x81 \xe2\x80\x94 \xf0\x9f\x93\xb7"},
        {"Latin-1", "caf\xe9.jpg", "caf\xe9.jpg"},
        {"overlong slash", "\xc0\xaf", "\xc0\xaf"},
        {"truncated character", "\xe2\x80", "\xe2\\x80"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalText::escaped(c.raw), c.printed);
    }
}

TEST(TerminalText, JsonKeepsItsValueWithoutRawControls)
{
    const QString text = QStringLiteral("a\u007fb\u0085c\u009b\u00e9\x1b\u202ed\u2067");
    // JSON itself requires escapes just for quotes, backslashes and characters below 0x20, so DEL,
    // the C1 controls and the bidirectional controls can be raw in this input.
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("outputFolder"), text}})
                                .toJson(QJsonDocument::Compact);
    const QByteArray printed = TerminalText::escapedJson(json);
    EXPECT_EQ(QJsonDocument::fromJson(printed).object().value(QStringLiteral("outputFolder")),
              text);
    // Compact output has no line breaks, so no byte below 0x20 is acceptable here.
    for (const char byte : printed) {
        EXPECT_FALSE(uchar(byte) < 0x20 || uchar(byte) == 0x7f);
    }
    // These characters consist of bytes from 0x80 up, which the loop above lets through, so their
    // UTF-8 sequences are searched for one by one.
    EXPECT_FALSE(printed.contains("\xc2\x85"));
    EXPECT_FALSE(printed.contains("\xc2\x9b"));
    EXPECT_FALSE(printed.contains("\xe2\x80\xae"));
    EXPECT_FALSE(printed.contains("\xe2\x81\xa7"));
    // Guards against simply escaping everything outside ASCII.
    EXPECT_TRUE(printed.contains("\xc3\xa9"));
}

} // namespace

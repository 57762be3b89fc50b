/*
 * Checks the messages by which one instance of the program asks another to come forward or to open
 * files. A request is built as bytes and fed to a reader in pieces of chosen sizes, as a
 * connection might deliver them, and the reader's state and paths are checked after that. Other
 * cases build bytes by hand to break one rule at a time, and the last test checks that the
 * building side refuses what the reader would not accept.
 */
#include "platform/desktop/InstanceRequest.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using InstanceRequest::Reader;
using State = Reader::State;

// Counts and lengths travel as four bytes with the highest first: 5 becomes 00 00 00 05.
QByteArray number(quint32 value)
{
    char big[4];
    qToBigEndian(value, big);
    return QByteArray(big, 4);
}

// What a reader makes of bytes arriving in pieces of pieceSize.
Reader readInPieces(const QByteArray &bytes, qsizetype pieceSize)
{
    Reader reader;
    // mid() stops at the end of the data, so the last piece may be shorter than the others.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        reader.feed(bytes.mid(at, pieceSize));
    return reader;
}

// Paths are raw bytes and not strings, because a file name need not be valid UTF-8 and a
// conversion would change it. The longest here has maxPathBytes - 1 bytes with its slash; a length
// of maxPathBytes is refused further down.
const QList<QByteArray> awkwardPaths = {
    "/home/u/photo.jpg",
    "/home/u/caf\xe9 (latin-1).png", // not UTF-8
    "/home/u/with\nnewline and 'quotes\".png",
    "/home/u/\xff\xfe\x80",
    "/" + QByteArray(InstanceRequest::maxPathBytes - 2, 'a'), // the longest path there is
};

TEST(InstanceRequestTest, FilesArriveWithEveryByteWhateverPiecesTheyComeIn)
{
    const std::optional<QByteArray> request = InstanceRequest::open(awkwardPaths);
    ASSERT_TRUE(request);
    // Pieces of 1 and 3 bytes split the four-byte numbers, while the last size delivers the whole
    // request at once.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), request->size()}) {
        const Reader reader = readInPieces(*request, piece);
        EXPECT_EQ(reader.state(), State::open) << "pieces of " << piece;
        EXPECT_EQ(reader.paths(), awkwardPaths) << "pieces of " << piece;
    }
    EXPECT_EQ(readInPieces(InstanceRequest::activate(), 1).state(), State::activate);
}

TEST(InstanceRequestTest, ARequestCutShortStaysIncomplete)
{
    const QByteArray request = *InstanceRequest::open(awkwardPaths);
    // The cuts fall inside the first word, after "open" and its newline (5 bytes), after the count
    // (9 bytes) and one byte before the end.
    for (const qsizetype length : {qsizetype(1), qsizetype(5), qsizetype(9), request.size() - 1})
        EXPECT_EQ(readInPieces(request.left(length), 2).state(), State::incomplete) << length;
    EXPECT_EQ(readInPieces("activat", 1).state(), State::incomplete);
}

TEST(InstanceRequestTest, ARequestBreakingTheRulesIsRefusedAsSoonAsItShows)
{
    const QByteArray open = "open\n";
    // Most cases break off right after the bad number, so the reader has to refuse it without
    // waiting for the bytes it announces. In the NUL case, left(6) makes the path as long as its
    // stated length, so only the NUL is wrong.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"an unknown request", "show\n"},
        {"the old request's bytes in another order", "activte\n"},
        {"no files", open + number(0)},
        {"more files than allowed", open + number(InstanceRequest::maxFiles + 1)},
        {"an empty path", open + number(1) + number(0)},
        {"a path too long", open + number(1) + number(InstanceRequest::maxPathBytes)},
        {"a path of 4 GiB", open + number(1) + number(0xffffffff)},
        {"a relative path", open + number(1) + number(5) + "a.png"},
        {"a NUL in a path", open + number(1) + number(6) + QByteArray("/a\0.png", 7).left(6)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readInPieces(c.bytes, 1).state(), State::invalid) << c.what;

    // Many short paths adding up past the whole request's limit.
    const quint32 count = InstanceRequest::maxFiles;
    const QByteArray path(100, 'x');
    QByteArray request = open + number(count);
    Reader reader;
    reader.feed(request);
    State state = State::incomplete;
    // Each round adds 105 bytes, four for the length and 101 for the path. The loop ends as soon
    // as the reader decides; reaching the last file without a refusal would fail the test.
    for (quint32 i = 0; i < count && state == State::incomplete; ++i)
        state = reader.feed(number(101) + '/' + path);
    EXPECT_EQ(state, State::invalid);
}

TEST(InstanceRequestTest, OnlyFilesTheReaderTakesCanBeSent)
{
    EXPECT_FALSE(InstanceRequest::open({}));
    EXPECT_FALSE(InstanceRequest::open({"relative.png"}));
    EXPECT_FALSE(InstanceRequest::open({""}));
    EXPECT_FALSE(InstanceRequest::open({QByteArray("/a\0b", 4)}));
    EXPECT_FALSE(InstanceRequest::open({"/" + QByteArray(InstanceRequest::maxPathBytes, 'a')}));
    // One file more than the limit is refused, while exactly the limit has to pass below.
    EXPECT_FALSE(InstanceRequest::open(QList<QByteArray>(InstanceRequest::maxFiles + 1, "/a")));
    // As many as a drag can carry.
    const QList<QByteArray> many(InstanceRequest::maxFiles, "/home/u/Pictures/IMG_0001.jpg");
    const std::optional<QByteArray> request = InstanceRequest::open(many);
    ASSERT_TRUE(request);
    EXPECT_EQ(readInPieces(*request, 64 * 1024).paths().size(), many.size());
}

} // namespace

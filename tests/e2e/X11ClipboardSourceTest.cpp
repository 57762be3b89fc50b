// The X11 clipboard source against real owners on a real X server: xclip, which sends a
// large answer in pieces (INCR) as screenshot tools do, an owner that lists atoms that do not
// exist, and one that never answers.
#include "platform/x11/X11ClipboardSource.h"
#include "platform/x11/X11Connection.h"

#include "ScriptedClipboardOwner.h"
#include "SilentSelectionOwner.h"
#include "support/Clipboard.h"
#include "support/Session.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

class X11ClipboardSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isReady()) << session.error().toStdString();
        // The source opens its connection to the display the application would use.
        qputenv("DISPLAY", session.displayName().toLocal8Bit());
        auto connection = X11Connection::open();
        ASSERT_NE(connection, nullptr);
        source = X11ClipboardSource::create(std::move(connection));
        ASSERT_NE(source, nullptr);
    }

    std::optional<QStringList> targets()
    {
        std::optional<QStringList> answer;
        source->requestTargets([&](const QStringList &offered) { answer = offered; });
        EXPECT_TRUE(waitUntil(
            session, [&] { return answer.has_value(); }, 15s, "the targets"));
        return answer;
    }

    // The answer to a request for target's bytes: nothing while none came.
    using Answer = std::optional<std::optional<QByteArray>>;
    Answer data(const QString &target, qsizetype maxBytes)
    {
        Answer answer;
        source->requestData(target, maxBytes,
                            [&](const std::optional<QByteArray> &bytes) { answer = bytes; });
        EXPECT_TRUE(waitUntil(
            session, [&] { return answer.has_value(); }, 15s, "the data"));
        return answer;
    }

    static QByteArray randomBytes(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(size);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        return bytes;
    }

    Session session{SessionOptions::bare()};
    std::unique_ptr<X11ClipboardSource> source;
};

TEST_F(X11ClipboardSourceTest, ReadsWhatTheOwnerOffersWholeOrInPieces)
{
    struct Case
    {
        const char *name;
        qsizetype size;
    };
    // xclip sends anything larger than its request size limit (about 1 MB) in pieces.
    const Case cases[] = {{"a small answer", 1000}, {"an answer in pieces", 5 * 1024 * 1024}};
    int changes = 0;
    QObject::connect(source.get(), &ClipboardSource::changed, [&] { ++changes; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = randomBytes(c.size);
        const int changesBefore = changes;
        ASSERT_NE(Clipboard::offer(session, u"image/png"_s, bytes), nullptr);
        EXPECT_TRUE(waitUntil(
            session, [&] { return changes > changesBefore; }, 5s, "the change is seen"));

        // xclip lists TARGETS, TIMESTAMP and its type; only the type is named.
        EXPECT_EQ(targets(), QStringList{u"image/png"_s});
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(data(u"image/png"_s, c.size), Answer(bytes));
        std::cout << "[ timing   ] " << c.name << " (" << c.size << " bytes): " << timer.elapsed()
                  << " ms\n";
        EXPECT_EQ(data(u"image/png"_s, c.size - 1), Answer(std::in_place, std::nullopt))
            << "one byte more than allowed is nothing";
    }
}

TEST_F(X11ClipboardSourceTest, NamesOnlyTheTypesAPasteCanUseAndSurvivesAtomsThatDoNotExist)
{
    struct Case
    {
        const char *name;
        bool withMadeUpAtoms;
    };
    const Case cases[] = {{"a well-behaved owner", false}, {"one listing made-up atoms", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClipboardOwner owner(
            session.displayName(),
            {"text/html", "image/png", "application/x-made-up", "x-special/gnome-copied-files"},
            "bytes", c.withMadeUpAtoms);
        ASSERT_TRUE(owner.ownsClipboard());
        EXPECT_EQ(targets(), (QStringList{u"image/png"_s, u"x-special/gnome-copied-files"_s}));
        EXPECT_EQ(data(u"image/png"_s, 100), Answer(QByteArray("bytes")));
    }
}

TEST_F(X11ClipboardSourceTest, AnOwnerThatNeverAnswersOffersNothingAfterTheDeadline)
{
    std::optional<SilentSelectionOwner> silent(std::in_place, session.displayName(), "CLIPBOARD");
    ASSERT_TRUE(silent->ownsSelection());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(targets(), QStringList());
    std::cout << "[ timing   ] silent owner: targets given up after " << timer.elapsed() << " ms\n";
    EXPECT_GE(timer.elapsed(), ClipboardSource::answerDeadline.count() / 2)
        << "not given up on before it could answer";
    EXPECT_EQ(data(u"image/png"_s, 1000), Answer(std::in_place, std::nullopt));

    // The next owner is read as usual.
    silent.reset();
    ASSERT_NE(Clipboard::offer(session, u"image/png"_s, "png"), nullptr);
    EXPECT_EQ(data(u"image/png"_s, 1000), Answer(QByteArray("png")));
}

} // namespace

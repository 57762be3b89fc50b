// The X11 drag watcher against real drag sources on a real X server, driven by XTEST as a
// hand would: what it counts, what it reads and when it sees the button.
#include "platform/x11/X11DragWatcher.h"
#include "platform/x11/X11Connection.h"

#include "EndlessSelectionOwner.h"
#include "SilentSelectionOwner.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;

namespace {

constexpr auto startDeadline = 10s;
constexpr auto reactionDeadline = 5s;

struct SourceCase
{
    const char *name;
    bool gtk;
    const char *firstName;
    const char *secondName;
    // Names dragged after the two files, which need not exist: this many make a list that
    // the source sends in pieces (over 256 KB).
    int moreNames = 0;
};

class X11DragWatcherTest : public ::testing::TestWithParam<SourceCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isReady()) << session.error().toStdString();
        // The watcher opens its connection to the display the application would use.
        qputenv("DISPLAY", session.displayName().toLocal8Bit());
    }

    std::unique_ptr<X11DragWatcher> makeWatcher()
    {
        auto connection = X11Connection::open();
        if (!connection)
            return nullptr;
        return X11DragWatcher::create(std::move(connection));
    }

    QString writePng(const char *name, QColor colour)
    {
        const QString path = session.folder() + QLatin1Char('/') + QString::fromUtf8(name);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }

    Session session{SessionOptions::bare()};
};

TEST_P(X11DragWatcherTest, SeesEachDragOnceWithItsFilesAndTheButton)
{
    if (GetParam().gtk && !Tools::hasGtkDragSource())
        GTEST_SKIP() << "python3-gi with GTK 3 (gir1.2-gtk-3.0) is not installed";
    const QString first = writePng(GetParam().firstName, Qt::red);
    const QString second = writePng(GetParam().secondName, Qt::blue);
    QStringList names{first, second};
    for (int i = 0; i < GetParam().moreNames; ++i)
        names.append(session.folder() +
                     QStringLiteral("/many/a picture with a rather long name %1.png").arg(i));
    const QStringList arguments =
        QStringList{QStringLiteral("--position"), QStringLiteral("100,100"),
                    QStringLiteral("--title"), QStringLiteral("drag source")} +
        names;
    Program &sourceProgram =
        GetParam().gtk
            ? session.launch(Tools::python(), QStringList{Tools::gtkDragSource()} + arguments)
            : session.launch(Tools::dragSource(), arguments);
    // Dropped on a target, as a user would: a GTK source whose drop fails animates its icon
    // back and misses the next press meanwhile.
    Program &targetProgram = session.launch(
        Tools::dragSource(),
        {QStringLiteral("--position"), QStringLiteral("640,400"), QStringLiteral("--title"),
         QStringLiteral("drop target"), QStringLiteral("--accept-drops")});
    std::optional<XWindow> source;
    std::optional<XWindow> target;
    ASSERT_TRUE(waitUntil(
        session,
        [&] {
            source = session.x().findWindow(
                WindowQuery::withTitle(QStringLiteral("drag source")).viewable());
            target = session.x().findWindow(
                WindowQuery::withTitle(QStringLiteral("drop target")).viewable());
            // Painted, not only viewable: a press that comes before the program has taken
            // its window in is lost.
            return source && target && sourceProgram.hasLine(u"mapped") &&
                   targetProgram.hasLine(u"mapped");
        },
        startDeadline, "the drag source and the drop target are painted"));

    const auto watcher = makeWatcher();
    ASSERT_NE(watcher, nullptr) << "Xvfb has XFixes and XInput 2.2";
    EXPECT_TRUE(watcher->isWatching());
    // Read as the drag monitor does: on the first motion after the selection changed hands.
    QElapsedTimer clock;
    clock.start();
    qint64 seenCount = watcher->changeCount();
    qint64 recognisedAt = -1;
    int draggedEvents = 0;
    std::optional<QList<QUrl>> urls;
    QObject::connect(watcher.get(), &DragWatcher::leftMouseDragged, [&] {
        ++draggedEvents;
        if (watcher->changeCount() == seenCount)
            return;
        seenCount = watcher->changeCount();
        recognisedAt = clock.elapsed();
        urls = watcher->dragData().urls();
    });

    QList<QUrl> expected;
    for (const QString &name : std::as_const(names))
        expected.append(QUrl::fromLocalFile(name));
    const qint64 countBefore = watcher->changeCount();
    for (int drag = 1; drag <= 2; ++drag) {
        SCOPED_TRACE(drag);
        recognisedAt = -1;
        urls.reset();
        draggedEvents = 0;
        session.input().moveTo(session.x().geometry(*source).center());
        pace(100ms);
        ASSERT_EQ(draggedEvents, 0) << "moving with the button up is no drag";
        clock.restart();
        const qsizetype pressesBefore = sourceProgram.lines().count(QStringLiteral("pressed"));
        session.input().press();
        ASSERT_TRUE(waitUntil(
            session,
            [&] { return sourceProgram.lines().count(QStringLiteral("pressed")) > pressesBefore; },
            reactionDeadline, "the drag source sees the press"));
        // Paced like a hand, as the harness's own drags are (these are no waits for a
        // condition): the source starts its drag, the target answers the last position.
        const DragPace hand;
        pace(hand.afterPress);
        session.input().moveSmoothly(session.x().geometry(*target).center(), hand.steps,
                                     hand.stepPause);
        ASSERT_TRUE(waitUntil(
            session, [&] { return recognisedAt >= 0; }, reactionDeadline,
            "a motion with the button held follows the new owner of the drag selection"));
        EXPECT_EQ(watcher->changeCount(), countBefore + drag) << "once per drag";
        EXPECT_TRUE(watcher->isPrimaryButtonDown());
        ASSERT_TRUE(urls.has_value());
        EXPECT_EQ(*urls, expected);
        // Asked again later in the drag, the answer is the same.
        EXPECT_EQ(watcher->dragData().urls(), urls);

        pace(hand.beforeRelease);
        session.input().release();
        clock.restart();
        qint64 upAt = -1;
        ASSERT_TRUE(waitUntil(
            session,
            [&] {
                if (!watcher->isPrimaryButtonDown())
                    upAt = clock.elapsed();
                return upAt >= 0;
            },
            reactionDeadline, "the button is seen up"));
        ASSERT_TRUE(waitUntil(
            session,
            [&] {
                return sourceProgram.lines().filter(QStringLiteral("drag-finished")).size() ==
                           drag &&
                       targetProgram.lines().filter(QStringLiteral("dropped")).size() == drag;
            },
            reactionDeadline, "the files are dropped and the source has finished its drag"));
        const int draggedBeforeRest = draggedEvents;
        session.input().moveSmoothly(QPoint(300, 300), 8);
        pace(200ms);
        EXPECT_EQ(draggedEvents, draggedBeforeRest) << "no dragged events with the button up";
        EXPECT_EQ(watcher->changeCount(), countBefore + drag) << "nothing more after the drop";
        // Reported, not checked: speed is not this test's business.
        std::cout << "[ timing   ] " << GetParam().name << " drag " << drag
                  << ": press to recognised and read " << recognisedAt
                  << " ms, release to button seen up " << upAt << " ms\n";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, X11DragWatcherTest,
    ::testing::Values(SourceCase{"Qt", false, "first.png", "second.png"},
                      SourceCase{"QtSpacesAndAccents", false, "two words 50%.png", "été über.png"},
                      SourceCase{"Gtk", true, "first.png", "two words été.png"},
                      SourceCase{"GtkInPieces", true, "first.png", "second.png", 5000}),
    [](const ::testing::TestParamInfo<SourceCase> &testCase) { return testCase.param.name; });

// The watcher alone on a bare X server, against a selection owner of the test's own.
class X11DragWatcherOwnerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session.isReady()) << session.error().toStdString();
        qputenv("DISPLAY", session.displayName().toLocal8Bit());
        auto connection = X11Connection::open();
        ASSERT_NE(connection, nullptr);
        watcher = X11DragWatcher::create(std::move(connection));
        ASSERT_NE(watcher, nullptr);
    }

    Session session{SessionOptions::bare()};
    std::unique_ptr<X11DragWatcher> watcher;
};

TEST_F(X11DragWatcherOwnerTest, SourceThatNeverAnswersOffersNothingWithinTheDeadline)
{
    const qint64 countBefore = watcher->changeCount();
    QElapsedTimer waited;
    waited.start();
    SilentSelectionOwner owner(session.displayName());
    ASSERT_TRUE(owner.ownsSelection());
    // The drag is counted once the watcher has given up on the source, and nothing waits
    // for that meanwhile: the event loop runs on in waitUntil.
    ASSERT_TRUE(waitUntil(
        session, [&] { return watcher->changeCount() == countBefore + 1; }, reactionDeadline,
        "the watcher gives up on the silent source"));
    std::cout << "[ timing   ] silent source: counted as offering nothing after "
              << waited.elapsed() << " ms\n";
    EXPECT_FALSE(watcher->dragData().urls().has_value());
}

TEST_F(X11DragWatcherOwnerTest, AFileListThatNeverEndsIsCutOffAtTheLimit)
{
    const qint64 countBefore = watcher->changeCount();
    EndlessSelectionOwner owner(session.displayName());
    ASSERT_TRUE(owner.ownsSelection());
    // Some 64 pieces go back and forth before the limit is reached.
    ASSERT_TRUE(waitUntil(
        session, [&] { return watcher->changeCount() == countBefore + 1; }, 30s,
        "the watcher stops reading the endless file list"));
    EXPECT_FALSE(watcher->dragData().urls().has_value());
    // It read up to the limit, and asked for at most the piece after it.
    EXPECT_GE(owner.bytesSent(), X11DragWatcher::maximumFileListBytes);
    EXPECT_LE(owner.bytesSent(),
              X11DragWatcher::maximumFileListBytes + 2 * EndlessSelectionOwner::pieceBytes);
}

} // namespace

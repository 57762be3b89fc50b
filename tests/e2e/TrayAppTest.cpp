// The tray application on a real X server: its icon in trayer, the popover, drops on the
// popover and on the icon, the clipboard, a second start, no tray, a StatusNotifierItem
// host. Each case runs in a session of its own.
#include "AppSession.h"
#include "support/Clipboard.h"
#include "support/Printers.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using TrayAppTest = DropkilnSession;

// The colour the application last chose for its icon, from its log.
std::optional<QColor> chosenIconColour(const QString &log)
{
    static const QRegularExpression line(u"The tray icon is drawn in (#[0-9a-f]{6})"_s);
    // The pattern takes lower-case hex digits alone, so a colour logged as #FFFFFF would not be
    // found.
    QRegularExpressionMatchIterator matches = line.globalMatch(log);
    std::optional<QColor> colour;
    // Each match overwrites the one before, so the last choice in the log wins: with #000000
    // logged first and #ffffff later, the result is white. A log without such a line leaves colour
    // empty, which callers take as "not chosen yet" and keep waiting.
    while (matches.hasNext())
        colour = QColor::fromString(matches.next().captured(1));
    return colour;
}

// Whether the icon is drawn at rest in its window: centred, with strokes of exactly colour,
// and colour stands out from the panel around it. Right after the tray resizes the window,
// the last drawing sits at the top until it is redrawn; the panel may paint itself after
// the first colour was chosen, and the choice is logged before the icon is redrawn.
bool isDrawnAtRest(const QImage &image, const QColor &colour)
{
    // The top left corner pixel stands for the whole panel, which holds as long as the icon's
    // strokes stay clear of that corner and the panel is of one colour. On a patterned panel
    // nearly everything would count as drawn.
    const QRgb panel = image.pixel(0, 0);
    // Both on the same side of half lightness means the icon would be hard to see: white (1.0) on
    // black (0.0) goes on, dark grey (0.25) on black is refused. This also refuses a colour chosen
    // before the panel painted itself, until a new choice is logged.
    if ((QColor(panel).lightnessF() > 0.5) == (colour.lightnessF() > 0.5))
        return false;
    QRect drawn;
    bool hasStroke = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // drawn starts as a null rectangle, and uniting with a null one gives the other
            // operand, so it grows pixel by pixel into the bounding box of whatever differs from
            // the panel.
            if (pixel != panel)
                drawn |= QRect(x, y, 1, 1);
            // Compared exactly, so the blended pixels along smoothed edges do not count; one pixel
            // of the pure colour is enough. An icon still drawn in the previously chosen colour
            // has none.
            hasStroke = hasStroke || pixel == colour.rgb();
        }
    }
    if (!hasStroke)
        return false;
    // Converted to QRectF first, because QRect::center() rounds to whole pixels. In a window 24
    // high, a drawing 16 high that starts at row 4 has its centre at 12, an offset of 0; the same
    // drawing stuck at row 0 has its centre at 8, an offset of -4, and is refused.
    const QPointF offset = QRectF(drawn).center() - QRectF(image.rect()).center();
    return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
}

TEST_F(TrayAppTest, StartsAsAnIconOnlyAndWritesNoSettings)
{
    startWithTray();
    EXPECT_FALSE(isShown(*session, u"popover"_s));
    EXPECT_FALSE(isShown(*session, u"drop-shelf"_s));
    EXPECT_FALSE(QFileInfo::exists(session->configHome() + u"/dropkiln/settings.json"_s));
    // A program that had crashed would show no window and write no settings either, so the checks
    // above mean something only while it still runs.
    EXPECT_TRUE(app->isRunning());
}

TEST_F(TrayAppTest, TheIconOpensAndClosesThePopoverBelowIt)
{
    startWithTray();
    // The icon at rest, once drawn in the colour chosen for the panel.
    QImage idle;
    // The wait does two jobs: each poll overwrites idle, so the picture that ends the wait is kept
    // as the reference for the comparisons below. Taken earlier, it could show a passing state
    // that the icon never returns to.
    ASSERT_TRUE(waitUntil(
        *session,
        [&] {
            const std::optional<QColor> colour = chosenIconColour(logOf(*app));
            idle = session->x().grab(icon);
            return colour && isDrawnAtRest(idle, *colour);
        },
        startDeadline, "the icon is drawn at rest, in a colour that stands out from the panel"));
    openPopover();
    const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
    const QRect placed = session->x().geometry(popover);
    // bottom() is the last row inside the icon: for one 24 high at the top of the screen it is 23,
    // so a popover that starts at row 24 passes.
    EXPECT_GE(placed.top(), iconGeometry().bottom()) << "below the icon";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(placed)) << "on screen";
    // Any difference from the rest picture satisfies this; the shape of the symbol is not
    // compared.
    EXPECT_TRUE(waitUntil(
        *session, [&] { return session->x().grab(icon) != idle; }, 2s,
        "the icon shows the close symbol"));
    // A missing property becomes an empty list, so the check fails with a message instead of
    // reading an empty optional.
    EXPECT_TRUE(session->x()
                    .atomListProperty(popover, "_NET_WM_STATE")
                    .value_or(QByteArrayList())
                    .contains("_NET_WM_STATE_SKIP_TASKBAR"));

    // A second click closes it, and the icon returns.
    session->input().click(centreOf(iconGeometry()));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "a second click closes the popover"));
    // The pictures must match pixel for pixel. The streamed part is evaluated on failure alone, so
    // the comma expressions save the two images for comparison just when they are needed.
    EXPECT_TRUE(waitUntil(
        *session, [&] { return session->x().grab(icon) == idle; }, 2s, "the icon returns to rest"))
        << "rest: " << (idle.save(session->folder() + u"/icon-idle.png"_s), "icon-idle.png")
        << " now: "
        << (session->x().grab(icon).save(session->folder() + u"/icon-now.png"_s), "icon-now.png");

    // Escape closes it.
    openPopover();
    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "Escape closes the popover"));

    // Clicking another window leaves it open.
    Program &other = session->launch(Tools::dragSource(),
                                     {u"--position"_s, u"40,500"_s, u"--title"_s, u"other"_s});
    // The program prints this line itself. Clicking before its window is up would send the press
    // elsewhere.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return other.hasLine(u"mapped"); }, startDeadline, "another window maps"));
    openPopover();
    // 40 pixels right of and below the corner asked for with --position, so inside the other
    // window.
    session->input().click({80, 540});
    // Once the other window has reported the press, the click has had its chance to close the
    // popover. Checking sooner could pass before the click took effect.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return other.hasLine(u"pressed"); }, 2s,
        "the other window takes the click"));
    EXPECT_TRUE(isShown(*session, u"popover"_s));
}

TEST_F(TrayAppTest, ImagesDroppedOnThePopoverAreSavedAndTheResultShown)
{
    startWithTray();
    openPopover();
    const QRect popover = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    const QString red = writePng(*session, u"red.png"_s, Qt::red, {640, 480});
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);

    // The drop zone is the popover's top part.
    dragFiles({red, blue}, popover.topLeft() + QPoint(popover.width() / 2, 60), true);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 2; }, 10s,
        "both outputs are written"));
    // Expected in order of name, not in the order of the drop, which had red first. Both names
    // carry 1280px although red was made at 640 by 480, so the suffix is not the size of the
    // source.
    EXPECT_EQ(outputs(*session), (QStringList{u"blue-1280px.png"_s, u"red-1280px.png"_s}));
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"Saved 2 images"_s); }, 5s,
        "the zone shows the result"));
    // Read without a wait of its own, so the size line has to be in the log by the time "Saved 2
    // images" is.
    EXPECT_TRUE(logOf(*app).contains(u" → "_s)) << "the size line";
    EXPECT_TRUE(waitUntil(
        *session, [&] { return logOf(*app).contains(u"Phase::idle"_s); }, 4s,
        "the result goes back to idle after two seconds"));
}

TEST_F(TrayAppTest, OneDroppedImageLandsOnTheClipboard)
{
    startWithTray();
    openPopover();
    const QRect popover = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    const QString green = writePng(*session, u"green.png"_s, Qt::green);

    dragFiles({green}, popover.topLeft() + QPoint(popover.width() / 2, 60), true);
    const QString output = session->downloads() + u"/Dropkiln/green-1280px.png"_s;
    ASSERT_TRUE(waitUntil(
        *session, [&] { return QFileInfo::exists(output); }, 10s, "the output is written"));
    // The file can exist before the clipboard is set, so the offer is waited for separately before
    // anything is read from it.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return Clipboard::types(*session).contains("image/png"); }, 5s,
        "the clipboard offers the image"));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The clipboard has to carry the very bytes of the written file; the same picture encoded anew
    // could differ. An unanswered read is an empty optional and compares unequal.
    EXPECT_EQ(Clipboard::read(*session, u"image/png"_s), written.readAll());
    // Lines in a text/uri-list end in CRLF, which trimmed() takes off before the comparison with
    // the bare URL.
    EXPECT_EQ(Clipboard::read(*session, u"text/uri-list"_s).value_or(QByteArray()).trimmed(),
              QUrl::fromLocalFile(output).toEncoded());
}

TEST_F(TrayAppTest, ImagesDroppedOnTheIconAreSavedAndOtherFilesIgnored)
{
    startWithTray();
    const QString notes = writeTextFile(*session, u"notes.txt"_s);
    dragFiles({notes}, centreOf(iconGeometry()));
    // The log keeps growing, so this has to be checked before the images are dropped: their drop
    // logs the same phase.
    EXPECT_FALSE(logOf(*app).contains(u"Phase::processing"_s));

    const QString red = writePng(*session, u"red.png"_s, Qt::red);
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);
    dragFiles({red, notes, blue}, centreOf(iconGeometry()), true);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).size() == 2; }, 10s,
        "the two images are written"));
    // Three files were dropped and the count is 2: the text file is left out before processing
    // starts, not failed during it.
    EXPECT_TRUE(logOf(*app).contains(u"Phase::processing(2)"_s));
}

TEST_F(TrayAppTest, ASecondStartOpensTheFirstOnesPopover)
{
    startWithTray();
    Program &second = launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return second.hasExited(); }, 2s, "the second start exits"));
    EXPECT_EQ(second.exitCode(), 0);
    // The second process is gone by now, so a popover that shows up belongs to the first.
    EXPECT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s,
        "the first one's popover opens"));
    EXPECT_TRUE(app->isRunning());
}

// However the popover closed before (a second click, Escape) and however it opened (a
// click, a second start), the next click or start opens it again.
TEST_F(TrayAppTest, ThePopoverOpensAgainHoweverItClosedBefore)
{
    startWithTray();
    // The tray has settled the icon's window where it stays.
    ASSERT_TRUE(waitUntil(
        *session,
        [&] {
            const std::optional<QColor> colour = chosenIconColour(logOf(*app));
            return colour && isDrawnAtRest(session->x().grab(icon), *colour);
        },
        startDeadline, "the icon is drawn at rest"));
    // Waits in either direction and hands the outcome back, so the caller picks ASSERT or EXPECT
    // and a failure is reported at the caller's line.
    const auto expectShown = [this](bool shown, const char *after) {
        return waitUntil(
            *session, [&] { return isShown(*session, u"popover"_s) == shown; }, 2s, after);
    };
    // Every round begins and ends with the popover closed. The click that opens it in rounds 2 and
    // 3, and the one after the loop, therefore follows a popover that a second start opened and
    // Escape closed, while the second start follows one closed by a click.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        session->input().click(centreOf(iconGeometry()));
        ASSERT_TRUE(expectShown(true, "a click opens the popover"));
        session->input().click(centreOf(iconGeometry()));
        ASSERT_TRUE(expectShown(false, "a second click closes it"));

        Program &second = launchDropkiln(*session);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return second.hasExited(); }, startDeadline, "the second start exits"));
        ASSERT_TRUE(expectShown(true, "a second start opens it"));
        const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
        // Being shown is not enough: a key goes to the window that has the focus, so an Escape
        // sent earlier would miss the popover and the next wait would fail.
        ASSERT_TRUE(waitUntil(
            *session, [&] { return hasKeyboardFocus(*session, popover); }, 2s,
            "the popover opened by a second start has the keyboard"));
        session->input().key(u"Escape"_s);
        ASSERT_TRUE(expectShown(false, "Escape closes it"));
    }
    session->input().click(centreOf(iconGeometry()));
    EXPECT_TRUE(expectShown(true, "a click still opens the popover"));
}

TEST_F(TrayAppTest, ThePopoverOpensAgainAfterTheWindowManagerMinimisedIt)
{
    startWithTray();
    // A frameless popover outside the taskbar has nothing to restore it from but the icon
    // and a second start.
    struct Reopening
    {
        const char *way;
        // Returns nothing, as ASSERT macros need inside a lambda. A failed one leaves just the
        // lambda; the failure is recorded and the loop carries on to its own wait.
        std::function<void()> reopen;
    };
    const Reopening reopenings[] = {
        {"a click on the icon", [this] { session->input().click(centreOf(iconGeometry())); }},
        {"a second start",
         [this] {
             Program &second = launchDropkiln(*session);
             ASSERT_TRUE(waitUntil(
                 *session, [&] { return second.hasExited(); }, startDeadline,
                 "the second start exits"));
         }},
    };
    // Opened by hand once; the second pass minimises the popover that the first pass reopened.
    openPopover();
    for (const Reopening &reopening : reopenings) {
        SCOPED_TRACE(reopening.way);
        session->x().requestIconic(*windowWithRole(*session, u"popover"_s, true));
        // The request is carried out by the window manager in its own time. Reopening before the
        // popover is gone would be wrong for the icon, where a click on an open popover closes it.
        ASSERT_TRUE(waitUntil(
            *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
            "the window manager minimises the popover"));
        reopening.reopen();
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"popover"_s); }, 2s,
            "the popover opens again"));
    }
}

TEST_F(TrayAppTest, WithoutATrayTheWindowOpensAtEveryStart)
{
    // Built here instead of through startWithTray, since these default options bring no tray. The
    // new session has to be in place before the launch that fills app.
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"window"_s); }, startDeadline,
        "the window maps at start"));
    const XWindow window = *windowWithRole(*session, u"window"_s, true);
    EXPECT_EQ(session->x().title(window), u"Dropkiln"_s);

    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"window"_s); }, 2s,
        "Escape closes the window"));
    Program &again = launchDropkiln(*session);
    // The second start exits only because the first process still runs: closing its window with
    // Escape has not ended it.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return again.hasExited(); }, 2s, "the second start exits"));
    EXPECT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"window"_s); }, 2s, "the window opens again"));
}

TEST_F(TrayAppTest, ATrayStartedLaterTakesTheIconAndTheWindowCloses)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"window"_s); }, startDeadline,
        "the window maps at start"));

    // Launched after the window is up, the reverse of the usual order, so the application has to
    // notice a tray that appears while it runs.
    session->launch(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                  u"request"_s, u"--height"_s, u"24"_s});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
        "the icon docks in the new tray"));
    EXPECT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"window"_s); }, 2s, "the window closes"));
    // Filled in by hand because startWithTray was not used; the popover is then opened from the
    // docked icon.
    icon = *windowWithRole(*session, u"tray-icon"_s, true);
    openPopover();
}

// Pixels clearly darker than a light panel: the icon's strokes.
int darkPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).lightnessF() < 0.4 ? 1 : 0;
    return count;
}

// A pseudo-transparent tray paints its colour behind the icon only after the icon has
// docked; the icon still has to be drawn in the colour that stands out from that panel.
TEST_F(TrayAppTest, TheIconStandsOutOnALightPseudoTransparentPanel)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    session->launch(u"trayer"_s, {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                  u"request"_s, u"--height"_s, u"24"_s, u"--transparent"_s,
                                  u"true"_s, u"--tint"_s, u"0xe8e8e8"_s, u"--alpha"_s, u"0"_s});
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
        "the icon docks in the tray"));
    icon = *windowWithRole(*session, u"tray-icon"_s, true);
    // Polled, because the icon may first be drawn for the panel as it looked before the tray
    // painted it. An icon left in a light colour yields hardly any dark pixels and runs into the
    // deadline.
    EXPECT_TRUE(waitUntil(
        *session, [this] { return darkPixels(session->x().grab(icon)) >= 20; }, 2s,
        "the icon is drawn dark on the light panel"));
}

TEST_F(TrayAppTest, AStatusNotifierHostOpensThePopoverWhereItWasActivated)
{
    session = std::make_unique<Session>(SessionOptions{});
    ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    Program &host = session->launch(Tools::sniHost());
    // The host has to be on the bus before the application starts; with no tray of any kind it
    // would open its window instead, which the check further down rules out.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host.hasLine(u"ready"); }, startDeadline,
        "the StatusNotifierItem host is on the bus"));
    app = &launchDropkiln(*session);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return host.hasLine(u"registered"); }, startDeadline,
        "the icon registers with the host"));
    EXPECT_FALSE(isShown(*session, u"window"_s));

    // A panel at the top, clicked at (900, 12); the pointer has moved on since, as it
    // does on Wayland, where X never sees it on the panel.
    session->input().moveTo({100, 600});
    host.writeLine("activate 900 12");
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    const QRect placed = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
    // Had the popover followed the pointer, its centre would be near 100 and its top near 600, far
    // outside these bounds.
    EXPECT_LE(std::abs(placed.center().x() - 900), 2) << "centred under the click";
    EXPECT_GE(placed.top(), 12);
    EXPECT_LE(placed.top(), 40);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(placed)) << "on screen";
    const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return hasKeyboardFocus(*session, popover); }, 2s,
        "the popover has the keyboard focus"));
    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "Escape closes the popover"));

    // A second activation opens it again, a third closes it.
    host.writeLine("activate 300 12");
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"popover"_s); }, 2s, "the popover maps"));
    // Activated at 300 this time rather than 900, so a popover that merely came back at its former
    // place would fail.
    EXPECT_LE(
        std::abs(session->x().geometry(*windowWithRole(*session, u"popover"_s, true)).center().x() -
                 300),
        2);
    // The same command as before: what it does depends on whether the popover is open.
    host.writeLine("activate 300 12");
    EXPECT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
        "the next activation closes it"));
}

} // namespace

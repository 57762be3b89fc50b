// The popover as a screen reader meets it: the application's accessibility bridge on the
// session's own AT-SPI bus, and a listener there that hears what a screen reader would.
#include "AppSession.h"
#include "support/Printers.h"
#include "support/Session.h"
#include "support/Tools.h"
#include "support/WaitUntil.h"

#include <QRect>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QString nameChange = u"object:property-change:accessible-name"_s;
const QString appearance = u"object:state-changed:showing"_s;

// What the listener printed for one object: role, name, and the rest of its fields.
struct HeardObject
{
    QString role;
    QString name;
    QString states; // checked, focused, showing
    QString rest;   // description for an event, value (current/minimum/maximum/step) for a node
};

HeardObject parseFields(const QString &fields)
{
    const QStringList parts = fields.split(u'|');
    return {parts.value(0), parts.value(1), parts.value(2), parts.value(3)};
}

class ScreenReaderTest : public DropkilnSession
{
protected:
    // The session's accessibility bus, a listener registered on it, then the application with
    // its bridge on, as a desktop with a screen reader running starts it.
    void startWithScreenReader()
    {
        if (!Tools::hasAtspiListener())
            GTEST_SKIP() << "needs at-spi2-core and python3 with gir1.2-atspi-2.0";
        session = std::make_unique<Session>(SessionOptions::desktop());
        ASSERT_TRUE(session->isReady()) << session->error().toStdString();
        session->launch(Tools::atspiBusLauncher(), {u"--launch-immediately"_s});
        ASSERT_TRUE(waitUntil(
            *session,
            [this] {
                return session
                    ->run(u"dbus-send"_s,
                          {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                           u"/org/a11y/bus"_s, u"org.a11y.Bus.GetAddress"_s})
                    .contains("unix:");
            },
            startDeadline, "the accessibility bus is up"));
        listener = &session->launch(Tools::python(), {Tools::atspiListener(), u"dropkiln"_s});
        ASSERT_TRUE(waitUntil(
            *session, [this] { return listener->hasLine(u"ready"); }, startDeadline,
            "the listener is registered"));

        QProcessEnvironment bridge;
        bridge.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        app = &launchDropkiln(*session, bridge);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
            "the icon docks in the tray"));
        icon = *windowWithRole(*session, u"tray-icon"_s, true);
    }

    // Events of one kind ("object:property-change:accessible-name") heard so far.
    QList<HeardObject> heard(QStringView kind)
    {
        const QString prefix = u"event "_s + kind.toString() + u' ';
        QList<HeardObject> events;
        for (const QString &line : listener->lines()) {
            if (line.startsWith(prefix))
                events.append(parseFields(line.mid(prefix.size())));
        }
        return events;
    }

    // How often an object on screen of the role was heard with the name, and with each of
    // the states too.
    qsizetype countHeard(QStringView kind, const QString &role, const QString &name,
                         const QStringList &states = {})
    {
        const QList<HeardObject> events = heard(kind);
        return std::count_if(events.cbegin(), events.cend(), [&](const HeardObject &event) {
            const QStringList has = event.states.split(u',');
            return event.role == role && event.name == name && has.contains(u"showing"_s) &&
                   std::all_of(states.cbegin(), states.cend(),
                               [&](const QString &state) { return has.contains(state); });
        });
    }

    // How often a screen reader speaks text: as a notification that appears, wherever the
    // focus is, or as the new name of the focused drop zone.
    qsizetype countSpoken(const QString &text)
    {
        return countHeard(appearance, u"notification"_s, text) +
               countHeard(nameChange, u"push button"_s, text, {u"focused"_s});
    }

    // The application's objects as the listener reads them now.
    QList<HeardObject> tree()
    {
        const qsizetype before = listener->lines().size();
        listener->writeLine("tree");
        EXPECT_TRUE(waitUntil(
            *session,
            [&] {
                const QStringList lines = listener->lines();
                return lines.mid(before).contains(u"end"_s);
            },
            10s, "the listener reads the tree"));
        QList<HeardObject> nodes;
        const QStringList lines = listener->lines().mid(before);
        for (const QString &line : lines) {
            if (line == u"end"_s)
                break;
            if (line.startsWith(u"node "_s))
                nodes.append(parseFields(line.mid(5)));
        }
        return nodes;
    }

    // Waits until a reader has heard result and the result has gone back to idle (after
    // idleBefore earlier idle phases), then checks that it was heard once.
    void expectHeardOnce(const QString &result, qsizetype idleBefore)
    {
        ASSERT_TRUE(waitUntil(
            *session, [&] { return countSpoken(result) > 0; }, 10s,
            "a screen reader hears the result"));
        // Once the result has gone back to idle, nothing more about it can come.
        ASSERT_TRUE(waitUntil(
            *session, [&] { return logOf(*app).count(u"Phase::idle"_s) > idleBefore; }, 5s,
            "the result goes back to idle"));
        EXPECT_EQ(countSpoken(result), 1);
        EXPECT_EQ(countHeard(nameChange, u"push button"_s, result), 1)
            << "the drop zone on screen takes the result as its name once";
    }

    QPoint dropZoneCentre()
    {
        const QRect popover = session->x().geometry(*windowWithRole(*session, u"popover"_s, true));
        return popover.topLeft() + QPoint(popover.width() / 2, 60);
    }

    Program *listener = nullptr;
};

TEST_F(ScreenReaderTest, EachResultIsHeardOnce)
{
    startWithScreenReader();
    openPopover();
    const QString red = writePng(*session, u"red.png"_s, Qt::red, {640, 480});
    const QString blue = writePng(*session, u"blue.png"_s, Qt::blue);
    const QString broken = writeTextFile(*session, u"broken.png"_s);

    struct Case
    {
        QStringList files;
        QString result;
    };
    const Case cases[] = {
        {{red, blue}, u"Saved 2 images"_s},
        {{red, broken}, u"1 of 2 images failed"_s},
    };
    for (const Case &drop : cases) {
        SCOPED_TRACE(drop.result.toStdString());
        const qsizetype idleBefore = logOf(*app).count(u"Phase::idle"_s);
        dragFiles(drop.files, dropZoneCentre(), true);
        expectHeardOnce(drop.result, idleBefore);
    }
}

// With the popover closed, the shelf that comes up under the icon during the drag shows the
// result: its zone speaks, once.
TEST_F(ScreenReaderTest, AResultOnTheShelfIsHeardOnce)
{
    startWithScreenReader();
    const QString red = writePng(*session, u"red.png"_s, Qt::red);
    Program &source = beginDrag({red});
    ASSERT_TRUE(waitUntil(
        *session, [this] { return isShown(*session, u"drop-shelf"_s); }, 2s, "the shelf maps"));
    const QRect shelf = session->x().geometry(*windowWithRole(*session, u"drop-shelf"_s, true));
    const qsizetype idleBefore = logOf(*app).count(u"Phase::idle"_s);
    finishDrag(source, centreOf(shelf), true);
    expectHeardOnce(u"Saved and copied to clipboard"_s, idleBefore);
}

TEST_F(ScreenReaderTest, SlidersAndPresetsReadInTheirUnits)
{
    startWithScreenReader();
    openPopover();
    const QList<HeardObject> nodes = tree();
    auto find = [&](const QString &role, const QString &name) {
        const auto found = std::find_if(nodes.cbegin(), nodes.cend(), [&](const HeardObject &node) {
            return node.role == role && node.name == name;
        });
        return found == nodes.cend() ? std::optional<HeardObject>() : *found;
    };
    const std::optional<HeardObject> size = find(u"slider"_s, u"Longest side"_s);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->rest, u"1280/64/4096/16"_s);
    const std::optional<HeardObject> quality = find(u"slider"_s, u"Quality"_s);
    ASSERT_TRUE(quality.has_value());
    EXPECT_EQ(quality->rest, u"85/10/100/5"_s);
    for (const auto &[name, checked] : {std::pair{u"Small"_s, false}, std::pair{u"Medium"_s, true},
                                        std::pair{u"Large"_s, false}}) {
        const std::optional<HeardObject> preset = find(u"radio button"_s, name);
        ASSERT_TRUE(preset.has_value()) << name.toStdString();
        EXPECT_EQ(preset->states.contains(u"checked"_s), checked) << name.toStdString();
    }
}

} // namespace

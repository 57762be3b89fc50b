// The tray application on panels that real desktops run, from their Debian packages: the
// icon docks and reads against the panel, a click opens the popover at it, a drag of image
// files shows the shelf near it, and a drop there is converted. Skipped where a panel is
// not installed.
#include "AppSession.h"
#include "support/Measure.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <iostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QRect screenRect(0, 0, 1280, 800);

// One look of a panel: its name, and how to set it.
struct PanelLook
{
    const char *name;
    // lxpanel: the Global section's own lines; tint2: the background colour; Xfce: dark-mode's
    // value; LXQt: the panel section's colour lines
    QByteArray setting;
};

void PrintTo(const PanelLook &look, std::ostream *out)
{
    *out << look.name;
}

class PanelsTest : public DropkilnSession
{
protected:
    // A session with openbox and picom, and the panel started from its own settings.
    void startSession()
    {
        SessionOptions options = SessionOptions::desktop();
        options.trayHost = false;
        session = std::make_unique<Session>(options);
        ASSERT_TRUE(session->isReady()) << session->error().toStdString();
    }

    void writeConfig(const QString &relativePath, const QByteArray &contents)
    {
        const QString path = session->configHome() + u'/' + relativePath;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    void waitForTray()
    {
        ASSERT_TRUE(waitUntil(
            *session,
            [this] { return session->x().selectionOwner("_NET_SYSTEM_TRAY_S0").has_value(); },
            startDeadline, "the panel's tray takes the tray selection"));
    }

    // The popover opened by a click at target opens within 60 px of iconArea, wholly on
    // screen, and Escape closes it.
    void expectPopoverAtTheIcon(QPoint target, const QRect &iconArea)
    {
        session->input().click(target);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"popover"_s); }, 2s,
            "a click opens the popover"));
        const XWindow popover = *windowWithRole(*session, u"popover"_s, true);
        const QRect placed = session->x().geometry(popover);
        EXPECT_LE(gapBetween(placed, iconArea), 60) << "near the icon";
        EXPECT_TRUE(screenRect.contains(placed)) << "wholly on screen";
        keepScreenshot(u"popover"_s);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return hasKeyboardFocus(*session, popover); }, 2s,
            "the popover has the keyboard focus"));
        session->input().key(u"Escape"_s);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return !isShown(*session, u"popover"_s); }, 2s,
            "Escape closes the popover"));
    }

    // A drag of an image from another program shows the shelf near iconArea; dropped on,
    // it is converted.
    void expectShelfAtTheIcon(const QRect &iconArea, const std::function<void()> &afterSaving = {})
    {
        Program &source = beginDrag({writePng(*session, u"red.png"_s, Qt::red)});
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"drop-shelf"_s); }, 2s, "the shelf maps"));
        const QRect shelf = session->x().geometry(*windowWithRole(*session, u"drop-shelf"_s, true));
        EXPECT_LE(gapBetween(shelf, iconArea), 60) << "near the icon";
        EXPECT_TRUE(screenRect.contains(shelf)) << "wholly on screen";
        finishDrag(source, centreOf(shelf), true);
        EXPECT_TRUE(waitUntil(
            *session, [this] { return outputs(*session) == QStringList{u"red-1280px.png"_s}; }, 10s,
            "the dropped image is converted"));
        if (afterSaving)
            afterSaving();
    }

    // An XEmbed tray already running: Dropkiln's icon docks there and reads, a click opens
    // the popover at it, and the shelf shows near it for a drag and converts a drop.
    void expectXEmbedIconAtWork()
    {
        app = &launchDropkiln(*session);
        ASSERT_TRUE(waitUntil(
            *session, [this] { return isShown(*session, u"tray-icon"_s); }, startDeadline,
            "the icon docks in the panel"));
        icon = *windowWithRole(*session, u"tray-icon"_s, true);
        expectReadableIcon([this](const QImage &) { return iconGeometry(); });
        if (HasFailure())
            return;

        expectPopoverAtTheIcon(centreOf(iconGeometry()), iconGeometry());
        expectShelfAtTheIcon(iconGeometry());
    }

    // "LxpanelTest-Gradient"
    static QString caseName()
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        return QString::fromLatin1(test->test_suite_name()).section(u'/', -1) + u'-' +
               QString::fromLatin1(test->name()).section(u'/', -1);
    }

    // Saves the screen into the session's folder and, for looking at the panels after a
    // passing run too, into DROPKILN_E2E_SCREENSHOTS when that is set.
    void keepScreenshot(const QString &what)
    {
        const QString name = caseName() + u'-' + what;
        const QString screenshot = session->saveScreenshot(name);
        if (const QString keep = qEnvironmentVariable("DROPKILN_E2E_SCREENSHOTS"); !keep.isEmpty())
            QFile::copy(screenshot, keep + u'/' + name + u".png"_s);
    }

    // Waits until the icon in the area found on screen reads at 3:1 against the panel,
    // saves a screenshot either way and prints the contrast; returns the icon's area.
    QRect expectReadableIcon(const std::function<QRect(const QImage &)> &findIcon)
    {
        QRect area;
        double contrast = 0;
        const bool reads = waitUntil(
            *session,
            [&] {
                const QImage screen = session->x().grab();
                area = findIcon(screen);
                contrast = area.isEmpty() ? 0.0 : glyphContrast(screen, area);
                return contrast >= 3.0;
            },
            startDeadline, "the icon reads at 3:1 against the panel");
        const QString name = caseName();
        keepScreenshot(u"icon"_s);
        std::cout << "[ MEASURED ] " << name.toStdString() << ": icon against the panel "
                  << contrast << ":1\n";
        EXPECT_TRUE(reads);
        return area;
    }

    // Once a drop is saved, the icon shows the saved symbol for two seconds: it reads at 3:1
    // too. resting is the screen with the icon at rest, to tell the symbol from it; the host
    // may still show the working symbol a moment after the job is done, so the icon must be
    // the same in two looks in a row.
    void expectReadableSavedSymbol(const QImage &resting,
                                   const std::function<QRect(const QImage &)> &findIcon)
    {
        double contrast = 0;
        QImage previous;
        const bool reads = waitUntil(
            *session,
            [&] {
                if (!logOf(*app).contains(u"Phase::succeeded"_s))
                    return false;
                const QImage screen = session->x().grab();
                const QRect area = findIcon(screen);
                const QImage shown = area.isEmpty() ? QImage() : screen.copy(area);
                const bool settled = !shown.isNull() && shown == previous;
                previous = shown;
                if (!settled || shown == resting.copy(area))
                    return false;
                contrast = glyphContrast(screen, area);
                return contrast >= 3.0;
            },
            2s, "the saved symbol reads at 3:1 against the panel");
        keepScreenshot(u"saved"_s);
        std::cout << "[ MEASURED ] " << caseName().toStdString()
                  << ": saved symbol against the panel " << contrast << ":1\n";
        EXPECT_TRUE(reads);
    }
};

// lxpanel with a tray (XEmbed, passes drops on to the icon) at the right of a top panel.
QByteArray lxpanelConfig(const QByteArray &look)
{
    return "Global {\n"
           "    edge=top\n    allign=left\n    margin=0\n    widthtype=percent\n    width=100\n"
           "    height=26\n    setdocktype=1\n    setpartialstrut=1\n" +
           look +
           "}\n"
           "Plugin {\n    type=space\n    expand=1\n}\n"
           "Plugin {\n    type=tray\n}\n";
}

class LxpanelTest : public PanelsTest, public ::testing::WithParamInterface<PanelLook>
{
};

TEST_P(LxpanelTest, TheIconReadsAndThePopoverAndTheShelfOpenAtIt)
{
    if (QStandardPaths::findExecutable(u"lxpanel"_s).isEmpty())
        GTEST_SKIP() << "lxpanel is not installed";
    startSession();
    writeConfig(u"lxpanel/dropkiln/panels/panel"_s, lxpanelConfig(GetParam().setting));
    session->launch(u"lxpanel"_s, {u"--profile"_s, u"dropkiln"_s});
    waitForTray();
    expectXEmbedIconAtWork();
    if (HasFailure())
        return;

    // lxpanel passes drops on to the icon's window.
    dragFiles({writePng(*session, u"blue.png"_s, Qt::blue)}, centreOf(iconGeometry()), true);
    EXPECT_TRUE(waitUntil(
        *session, [this] { return outputs(*session).contains(u"blue-1280px.png"_s); }, 10s,
        "the image dropped on the icon is converted"));
}

INSTANTIATE_TEST_SUITE_P(
    Looks, LxpanelTest,
    ::testing::Values(
        // Its default: a dark vertical gradient, lighter along its top edge.
        PanelLook{"Gradient", "    transparent=0\n    background=1\n"
                              "    backgroundfile=/usr/share/lxpanel/images/background.png\n"},
        PanelLook{"Light", "    transparent=1\n    tintcolor=#e8e8e8\n    alpha=255\n"
                           "    background=0\n"}),
    [](const ::testing::TestParamInfo<PanelLook> &look) { return std::string(look.param.name); });

// tint2 at the top with only its system tray (XEmbed; it keeps drags for itself), in its
// default look (black at 60 % over the desktop) or an opaque light one.
QByteArray tint2Config(const QByteArray &background)
{
    return "rounded = 0\nborder_width = 0\nbackground_color = " + background +
           "\nborder_color = #000000 0\n"
           "panel_items = S\npanel_size = 100% 26\npanel_position = top right horizontal\n"
           "panel_background_id = 1\npanel_layer = top\nstrut_policy = follow_size\n"
           "systray_padding = 4 2 4\nsystray_background_id = 0\nsystray_icon_size = 22\n";
}

class Tint2Test : public PanelsTest, public ::testing::WithParamInterface<PanelLook>
{
};

TEST_P(Tint2Test, TheIconReadsAndThePopoverAndTheShelfOpenAtIt)
{
    if (QStandardPaths::findExecutable(u"tint2"_s).isEmpty())
        GTEST_SKIP() << "tint2 is not installed";
    startSession();
    writeConfig(u"tint2/dropkiln.tint2rc"_s, tint2Config(GetParam().setting));
    session->launch(u"tint2"_s, {u"-c"_s, session->configHome() + u"/tint2/dropkiln.tint2rc"_s});
    waitForTray();
    expectXEmbedIconAtWork();
}

INSTANTIATE_TEST_SUITE_P(Looks, Tint2Test,
                         ::testing::Values(PanelLook{"Default", "#000000 60"},
                                           PanelLook{"Light", "#e8e8e8 100"}),
                         [](const ::testing::TestParamInfo<PanelLook> &look) {
                             return std::string(look.param.name);
                         });

// Xfce 4.18's panel at the top, its status tray (a StatusNotifierItem host) at the right.
QByteArray xfcePanelConfig(const QByteArray &darkMode)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value=")" +
           darkMode + R"("/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
)";
}

// Where a panel that draws the icon itself shows it: the pixels of the panel's window that
// differ from its background (taken at its left end, where nothing else is).
QRect drawnIconArea(const QImage &screen, const QRect &panel)
{
    QRect area;
    for (int y = panel.top(); y <= panel.bottom(); ++y) {
        const QRgb background = screen.pixel(panel.left(), y);
        for (int x = panel.left(); x <= panel.right(); ++x) {
            if (screen.pixel(x, y) != background)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

// A panel that hosts status notifier items and draws the icon itself, in a window of
// panelClass: Dropkiln registers, its icon reads there, the shelf hangs from the end of the
// panel before any click and the saved symbol reads too, and a click opens the popover at it.
class StatusNotifierPanelTest : public PanelsTest, public ::testing::WithParamInterface<PanelLook>
{
protected:
    void expectStatusNotifierIconAtWork(const QString &panelClass)
    {
        app = &launchDropkiln(*session);
        ASSERT_TRUE(waitUntil(
            *session,
            [this] { return logOf(*app).contains(u"Registered the status notifier item"_s); },
            startDeadline, "the icon registers with the panel"));
        const std::optional<XWindow> panel =
            session->x().findWindow(WindowQuery::withClass(panelClass).viewable());
        ASSERT_TRUE(panel);
        const QRect panelRect = session->x().geometry(*panel);
        const auto findIcon = [&](const QImage &screen) {
            return drawnIconArea(screen, panelRect);
        };
        const QRect iconArea = expectReadableIcon(findIcon);
        if (HasFailure())
            return;
        ASSERT_LE(iconArea.width(), 40) << "one icon";
        const QImage resting = session->x().grab();

        expectShelfAtTheIcon(iconArea, [&] { expectReadableSavedSymbol(resting, findIcon); });
        expectPopoverAtTheIcon(centreOf(iconArea), iconArea);
    }
};

class XfcePanelTest : public StatusNotifierPanelTest
{
};

TEST_P(XfcePanelTest, TheIconReadsAndThePopoverAndTheShelfOpenAtIt)
{
    const QString xfconfd = u"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"_s;
    if (QStandardPaths::findExecutable(u"xfce4-panel"_s).isEmpty() || !QFile::exists(xfconfd))
        GTEST_SKIP() << "xfce4-panel or xfconfd is not installed";
    startSession();
    writeConfig(u"xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"_s,
                xfcePanelConfig(GetParam().setting));
    // The session bus starts no services by itself.
    session->launch(xfconfd);
    session->launch(u"xfce4-panel"_s, {u"--disable-wm-check"_s});
    waitForTray();
    expectStatusNotifierIconAtWork(u"xfce4-panel"_s);
}

INSTANTIATE_TEST_SUITE_P(Looks, XfcePanelTest,
                         ::testing::Values(PanelLook{"Dark", "true"}, PanelLook{"Light", "false"}),
                         [](const ::testing::TestParamInfo<PanelLook> &look) {
                             return std::string(look.param.name);
                         });

// LXQt's panel at the top, its status notifier area (its own watcher and host) at the right.
QByteArray lxqtPanelConfig(const QByteArray &look)
{
    return "[General]\n__userfile__=true\n\n"
           "[panel1]\nplugins=spacer, statusnotifier\nposition=Top\ndesktop=0\n"
           "panelSize=26\niconSize=22\nwidth=100\nwidth-percent=true\nhidable=false\n" +
           look +
           "\n[spacer]\ntype=spacer\nexpandable=true\n\n"
           "[statusnotifier]\ntype=statusnotifier\nalignment=Right\n";
}

class LxqtPanelTest : public StatusNotifierPanelTest
{
};

TEST_P(LxqtPanelTest, TheIconReadsAndThePopoverAndTheShelfOpenAtIt)
{
    if (QStandardPaths::findExecutable(u"lxqt-panel"_s).isEmpty())
        GTEST_SKIP() << "lxqt-panel is not installed";
    startSession();
    writeConfig(u"lxqt/panel.conf"_s, lxqtPanelConfig(GetParam().setting));
    Program &panelProgram = session->launch(u"lxqt-panel"_s);
    ASSERT_TRUE(waitUntil(
        *session,
        [this] {
            return session->x()
                .findWindow(WindowQuery::withClass(u"lxqt-panel"_s).viewable())
                .has_value();
        },
        startDeadline, "lxqt-panel maps"));
    (void)panelProgram;
    expectStatusNotifierIconAtWork(u"lxqt-panel"_s);
}

INSTANTIATE_TEST_SUITE_P(Looks, LxqtPanelTest,
                         ::testing::Values(
                             // Without an LXQt theme installed: a grey panel, on which the icon's
                             // file as it is (a light grey symbolic glyph) read at 2.1:1.
                             PanelLook{"Unthemed", ""},
                             PanelLook{"Light", "background-color=#eff0f1\nfont-color=#232629\n"},
                             PanelLook{"Dark", "background-color=#2b2b2b\nfont-color=#eeeeee\n"}),
                         [](const ::testing::TestParamInfo<PanelLook> &look) {
                             return std::string(look.param.name);
                         });

} // namespace

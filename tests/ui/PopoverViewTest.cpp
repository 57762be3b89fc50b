/*
 * Checks how the popover stacks the drop zone, the update banner and the settings, and what it
 * hands back to its host. The fixture's popover is built with two handlers that record into the
 * fixture: dropped or chosen files are appended to a list, and requests to close are counted.
 * Tests then change the settings or announce an update, or send real key and mouse events, and
 * read the result from the layout, the focus and those two records. Tests that follow the focus
 * must first wait for the window to be active.
 */
#include "ui/PopoverView.h"

#include "ViewFixture.h"

#include "support/EventLoop.h"
#include "ui/SettingsView.h"
#include "ui/UpdateBanner.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Member order matters here: the two records are declared before the popover, so they exist before
// its handlers can run and are destroyed after it.
class PopoverViewTest : public ViewFixture
{
protected:
    PopoverViewTest()
        : popover(
              settings, status, *updater, [this](const QList<QUrl> &urls) { drops.append(urls); },
              [this] { ++closes; }, nullptr, services)
    {
        popover.show();
    }

    // Reads the widgets top to bottom in layout order. Spacers and nested layouts have no widget
    // and are skipped, so a comparison with this list also shows that no further widget is
    // stacked.
    QList<QWidget *> stackedWidgets()
    {
        QList<QWidget *> widgets;
        for (int i = 0; i < popover.layout()->count(); ++i)
            if (QWidget *widget = popover.layout()->itemAt(i)->widget())
                widgets.append(widget);
        return widgets;
    }

    QList<QList<QUrl>> drops;
    int closes = 0;
    PopoverView popover;
};

TEST_F(PopoverViewTest, stacksTheDropZoneAndTheSettings16PxApart)
{
    EXPECT_EQ(stackedWidgets(), (QList<QWidget *>{popover.dropZone(), popover.settingsView()}));
    EXPECT_EQ(popover.layout()->spacing(), 16);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the extra 1. A drop zone on rows 0 to 99 with the settings starting at row 116 gives 116 -
    // 99 - 1 = 16.
    EXPECT_EQ(
        popover.settingsView()->geometry().top() - popover.dropZone()->geometry().bottom() - 1, 16);
    EXPECT_EQ(popover.dropZone()->content().headline, u"Drop images or click to choose"_s);
}

TEST_F(PopoverViewTest, showsTheBannerWhileAnUpdateIsPending)
{
    announceUpdate(u"2.0"_s);
    ASSERT_TRUE(popover.updateBanner());
    EXPECT_EQ(popover.updateBanner()->text(), u"Version 2.0 is available"_s);
    EXPECT_EQ(stackedWidgets(), (QList<QWidget *>{popover.dropZone(), popover.updateBanner(),
                                                  popover.settingsView()}));

    // The end of the update session takes the banner away at once: no events are processed before
    // the checks below.
    updater->updateSessionWillFinish();
    EXPECT_FALSE(popover.updateBanner());
    EXPECT_EQ(stackedWidgets(), (QList<QWidget *>{popover.dropZone(), popover.settingsView()}));
}

TEST_F(PopoverViewTest, theBannerShowsTheVersionAsItIs)
{
    // The version holds what careless formatting would change: a later arg() call would replace
    // the %1, and a rich text label would swallow the tags.
    announceUpdate(u"2.0 beta 1 <b>%1</b>"_s);
    ASSERT_TRUE(popover.updateBanner());
    EXPECT_EQ(popover.updateBanner()->text(), u"Version 2.0 beta 1 <b>%1</b> is available"_s);
    // QLabel::text() returns the source string even when the label renders it as markup, so the
    // comparison above can't tell the two apart; the format has to be checked too.
    for (const QLabel *label : popover.updateBanner()->findChildren<QLabel *>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
}

TEST_F(PopoverViewTest, eachPressOfUpdateStartsACheck)
{
    announceUpdate(u"2.0"_s);
    auto *update = popover.updateBanner()->findChild<QPushButton *>();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text(), u"Update\u2026"_s);
    QTest::mouseClick(update, Qt::LeftButton);
    // Waits until a check is possible again before the second press, so that the two presses count
    // as two requests.
    EXPECT_TRUE(spinUntil([this] { return framework().canCheckForUpdates(); }));
    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([this] { return framework().canCheckForUpdates(); }));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(PopoverViewTest, ctrlVPastesFromWhereverTheFocusIs)
{
    int pastes = 0;
    // Set before the view is built from the services, so that the view has the paste from the
    // start.
    services.paste = [&pastes] { ++pastes; };
    PopoverView pasting(settings, status, *updater, {}, {}, nullptr, services);
    pasting.show();
    int expected = 0;
    // A braced list in a range-for needs one element type, so both pointers are cast to QWidget.
    for (QWidget *focus : {static_cast<QWidget *>(pasting.dropZone()),
                           static_cast<QWidget *>(pasting.settingsView())}) {
        QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(pastes, ++expected);
    }
    QTest::keyClick(pasting.settingsView(), Qt::Key_V);
    EXPECT_EQ(pastes, expected) << "a plain V is no paste";

    // Without a paste, Ctrl+V does nothing else either.
    QTest::keyClick(popover.settingsView(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(drops.isEmpty());
}

TEST_F(PopoverViewTest, escapeAsksTheHostToCloseOnce)
{
    // Read before the key press, so the check holds whatever the default size is.
    const qint64 size = settings.maxPixelSize();
    QTest::keyClick(popover.settingsView(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(settings.maxPixelSize(), size);
    EXPECT_TRUE(drops.isEmpty());
}

// What a screen reader names the widget that has the keyboard focus.
QString focusedName()
{
    // Null while no window of the application is active; the placeholder then turns up as a
    // readable mismatch in the visited list.
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return u"(nothing)"_s;
    return QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name);
}

// Tab visits every control once, top to bottom (the banner's button right under the drop
// zone it sits under), and comes back round; Escape closes from wherever the focus is.
TEST_F(PopoverViewTest, tabVisitsEveryControlInOrderAndEscapeClosesFromEach)
{
    // A lossless format would disable the quality slider, and Tab skips disabled widgets.
    settings.setOutputFormat(OutputFormat::jpeg);
    announceUpdate(u"2.0"_s);
    popover.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    popover.dropZone()->setFocus(Qt::TabFocusReason);

    // Twelve stops and then the first again. The button that resets the output folder is missing
    // because it is hidden while the default folder is in use.
    const QStringList expected{
        u"Drop images or click to choose"_s,
        u"Update…"_s,
        u"Small"_s,
        u"Medium"_s,
        u"Large"_s,
        u"Longest side"_s,
        u"Quality"_s,
        u"JPEG"_s, // the format box: on Linux Qt names it by its text, its label by relation
        u"Change output folder"_s,
        u"Open output folder in file manager"_s,
        u"Quit Dropkiln"_s,
        u"More"_s,
        u"Drop images or click to choose"_s,
    };
    QStringList visited{focusedName()};
    for (int stop = 1; stop < expected.size(); ++stop) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(focusedName());
    }
    // Joined into one string so that a failure prints both orders whole.
    EXPECT_EQ(visited.join(u" | "_s).toStdString(), expected.join(u" | "_s).toStdString());

    // The first round ended on the drop zone, so this one starts there too. The host only counts,
    // so the popover stays open and the total must equal the number of the stop: exactly one
    // request for each Escape.
    for (int stop = 1; stop < expected.size(); ++stop) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(closes, stop) << focusedName().toStdString();
    }
    EXPECT_TRUE(drops.isEmpty());
}

TEST_F(PopoverViewTest, staysAtItsWidthWhateverThePath)
{
    // A single name of 400 letters offers no space to wrap at, so a label that asked for its full
    // width would push the popover wider.
    settings.setOutputFolder(QUrl::fromLocalFile(u"/"_s + QString(400, u'a')));
    popover.adjustSize();
    EXPECT_EQ(popover.width(), 320);
    announceUpdate(u"2.0 with a rather long name that has to wrap somewhere"_s);
    popover.adjustSize();
    EXPECT_EQ(popover.width(), 320);
}

TEST_F(PopoverViewTest, dropsAndChosenFilesGoToTheHandler)
{
    const QList<QUrl> chosen{QUrl::fromLocalFile(u"/a.png"_s)};
    // Takes the place of the file dialog. The lambda refers to the local list, which is fine
    // because the chooser is called before the test returns.
    popover.dropZone()->setFileChooser([&](QWidget *) { return chosen; });
    popover.dropZone()->chooseFiles();
    EXPECT_EQ(drops, QList<QList<QUrl>>{chosen});
}

} // namespace

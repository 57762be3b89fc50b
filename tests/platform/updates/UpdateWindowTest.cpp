/*
 * Drives a real update window by its buttons and by the keyboard and checks what it reports back.
 * The fixture gives the window two handlers, one collecting choices and one counting closings, so
 * a test acts on the window and then reads those two records. Widgets are found by object name,
 * which ties the tests to the names set inside the window. One window serves a whole test, so the
 * records add up from screen to screen unless the test clears them.
 */
#include "platform/updates/UpdateWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class UpdateWindowTest : public ::testing::Test
{
protected:
    UpdateWindowTest()
    {
        window.setHandlers(
            {[this](UpdateChoice choice) { choices.push_back(choice); }, [this] { ++closings; }});
    }

    // Gives null when the window has no button of that name; OtherOutcomesOnlyClose relies on this
    // to show that no skip button exists.
    QPushButton *button(const QString &name) const { return window.findChild<QPushButton *>(name); }
    QString text(const QString &name) const { return window.findChild<QLabel *>(name)->text(); }
    QPlainTextEdit *notes() const { return window.findChild<QPlainTextEdit *>(u"releaseNotes"_s); }

    UpdateWindow window;
    std::vector<UpdateChoice> choices;
    int closings = 0;
};

// The notes hold markup and a link, so a view that rendered them would give back different text
// and fail the plain text test.
const UpdateItem offeredUpdate{*UpdateVersion::parse(u"2.1"), u"2.1"_s,
                               QUrl(u"https://dropkiln.example/releases/2.1"_s),
                               u"<b>Faster</b> <a href=\"file:///etc\">PNG</a> output."_s};

TEST_F(UpdateWindowTest, EachUpdateButtonReportsItsChoiceAndClosesTheWindow)
{
    const std::pair<const char16_t *, UpdateChoice> cases[] = {
        {u"installButton", UpdateChoice::Install},
        {u"skipButton", UpdateChoice::Skip},
        {u"remindLaterButton", UpdateChoice::RemindLater},
    };
    for (const auto &[name, choice] : cases) {
        // Without this reset the second round would find two choices and two closings left from
        // the same window.
        choices.clear();
        closings = 0;
        window.showUpdate(offeredUpdate, u"2.0"_s);
        ASSERT_TRUE(window.isShown());
        ASSERT_NE(button(QString::fromUtf16(name)), nullptr);
        button(QString::fromUtf16(name))->click();
        EXPECT_EQ(choices, std::vector{choice});
        EXPECT_EQ(closings, 1);
        EXPECT_FALSE(window.isShown());
    }
}

TEST_F(UpdateWindowTest, ShowsFeedTextAsPlainText)
{
    window.showUpdate(offeredUpdate, u"2.0"_s);
    EXPECT_TRUE(text(u"message"_s).contains(u"2.1"_s));
    EXPECT_TRUE(notes()->isVisible());
    EXPECT_EQ(notes()->toPlainText(), offeredUpdate.releaseNotes);
}

// With the keyboard alone: Tab goes round the notes and the three choices, Return takes the
// default choice, Escape closes without one.
TEST_F(UpdateWindowTest, TheKeyboardReachesEveryChoice)
{
    window.showUpdate(offeredUpdate, u"2.0"_s);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<QWidget *> stops;
    // Four presses match the four stops, the notes and three buttons, so the round is complete
    // wherever the focus starts.
    for (int press = 0; press < 4; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops.append(QApplication::focusWidget());
    }
    for (QWidget *expected :
         {static_cast<QWidget *>(notes()), static_cast<QWidget *>(button(u"skipButton"_s)),
          static_cast<QWidget *>(button(u"remindLaterButton"_s)),
          static_cast<QWidget *>(button(u"installButton"_s))})
        EXPECT_TRUE(stops.contains(expected)) << expected->objectName().toStdString();

    // The notes hold the focus here, not the default button, and Return must still reach that
    // button.
    notes()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(notes(), Qt::Key_Return);
    EXPECT_EQ(choices, std::vector{UpdateChoice::Install});
    EXPECT_FALSE(window.isShown());

    choices.clear();
    closings = 0;
    window.showUpdate(offeredUpdate, u"2.0"_s);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.isShown());
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(choices.empty());
}

TEST_F(UpdateWindowTest, OtherOutcomesOnlyClose)
{
    window.showUpToDate(u"2.0"_s);
    EXPECT_FALSE(notes()->isVisible());
    EXPECT_EQ(button(u"skipButton"_s), nullptr);
    button(u"okButton"_s)->click();
    EXPECT_EQ(closings, 1);

    window.showError(u"The update server took too long to answer."_s);
    EXPECT_EQ(text(u"message"_s), u"The update server took too long to answer."_s);
    window.close();
    window.close(); // already closed: no second report
    // The count was not reset after the first screen: one closing from OK and one from the first
    // close() make 2.
    EXPECT_EQ(closings, 2);
    EXPECT_TRUE(choices.empty());
}

} // namespace

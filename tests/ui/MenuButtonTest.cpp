/*
 * Checks a button whose menu is built from a list of commands and separators. The fixture's
 * callbacks read `on` and `enabled` and append to `ran`, so a test changes a field, builds or
 * opens a menu, and looks at the entries or at which commands ran. Some tests call buildMenu()
 * directly and own the result; the others click or press keys and catch the menu through
 * menuShown.
 */
#include "ui/MenuButton.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class MenuButtonTest : public ::testing::Test
{
protected:
    // Tags count separators too, so the entries are 0, 1 (the separator), 2 and 3, and each
    // callback appends its own tag. A null second member gives an entry without a check mark, a
    // null third one an entry that is enabled.
    MenuButtonTest()
        : button(u"More"_s, u"ellipsis"_s,
                 {MenuButton::Command{u"Toggle"_s, [this] { return on; }, nullptr,
                                      [this] { ran.append(0); }},
                  MenuButton::Separator{},
                  MenuButton::Command{u"Maybe"_s, nullptr, [this] { return enabled; },
                                      [this] { ran.append(2); }},
                  MenuButton::Command{u"Plain"_s, nullptr, nullptr, [this] { ran.append(3); }}})
    {}

    // One line for each entry: tag, text, mark and state. An entry without a check mark gets no
    // brackets, which tells it from an unchecked one.
    static QStringList describe(QMenu *menu)
    {
        QStringList lines;
        for (QAction *entry : menu->actions()) {
            QString line = QString::number(entry->data().toInt()) + u' ' +
                           (entry->isSeparator() ? u"---"_s : entry->text());
            if (entry->isCheckable())
                line += entry->isChecked() ? u" [x]"_s : u" [ ]"_s;
            if (!entry->isEnabled())
                line += u" disabled"_s;
            lines.append(line);
        }
        return lines;
    }

    bool on = true;
    bool enabled = false;
    QList<int> ran;
    // Declared last, so the fields its callbacks read are set up before it and outlive it.
    MenuButton button;
};

TEST_F(MenuButtonTest, buildsEntriesWithTagsMarksAndEnabledStatesOfTheMoment)
{
    std::unique_ptr<QMenu> first(button.buildMenu());
    EXPECT_EQ(describe(first.get()),
              (QStringList{u"0 Toggle [x]"_s, u"1 ---"_s, u"2 Maybe disabled"_s, u"3 Plain"_s}));

    on = false;
    enabled = true;
    std::unique_ptr<QMenu> second(button.buildMenu());
    EXPECT_EQ(describe(second.get()),
              (QStringList{u"0 Toggle [ ]"_s, u"1 ---"_s, u"2 Maybe"_s, u"3 Plain"_s}));
    // The menu already built does not change while it is open.
    EXPECT_EQ(describe(first.get())[0], u"0 Toggle [x]"_s);
}

TEST_F(MenuButtonTest, aChosenEntryRunsTheCommandItsTagIndexes)
{
    std::unique_ptr<QMenu> menu(button.buildMenu());
    menu->actions()[3]->trigger();
    menu->actions()[0]->trigger();
    EXPECT_EQ(ran, (QList<int>{3, 0}));

    // Neither call may add to `ran`, which keeps the two runs from above.
    button.performItem(1);  // a separator
    button.performItem(42); // out of range
    EXPECT_EQ(ran.size(), 2);
}

TEST_F(MenuButtonTest, aClickPopsUpAFreshMenuUnderTheButtonsLeftEdge)
{
    QWidget window;
    window.resize(200, 120);
    button.setParent(&window);
    button.move(20, 30);
    window.show();
    QList<QMenu *> shown;
    QObject::connect(&button, &MenuButton::menuShown, &button,
                     [&](QMenu *menu) { shown.append(menu); });

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1);
    // The click has returned and the menu is still up, so opening it does not block until a choice
    // is made.
    EXPECT_TRUE(shown[0]->isVisible());
    EXPECT_EQ(shown[0]->pos(), button.mapToGlobal(QPoint(0, button.height() + 4)));
    EXPECT_TRUE(shown[0]->actions()[0]->isChecked());
    shown[0]->close();

    on = false;
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[1]->actions()[0]->isChecked());
    shown[1]->close();
    // The fixture owns the button, not the window.
    button.setParent(nullptr);
}

TEST_F(MenuButtonTest, opensFromTheKeyboardAndTheKeysChooseAnEntry)
{
    QWidget window;
    button.setParent(&window);
    window.show();
    // The focus and the key presses below need an active window.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QList<QMenu *> shown;
    QObject::connect(&button, &MenuButton::menuShown, &button,
                     [&](QMenu *menu) { shown.append(menu); });

    button.setFocus(Qt::TabFocusReason);
    QTest::keyClick(&button, Qt::Key_Space);
    ASSERT_EQ(shown.size(), 1);
    QMenu *menu = shown[0];
    EXPECT_TRUE(menu->isVisible());
    // Down goes to the first entry, then past the separator and the disabled entry.
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction()->text(), u"Toggle"_s);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction()->text(), u"Plain"_s);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(ran, QList<int>{3});
    EXPECT_FALSE(menu->isVisible());
    // A QWidget deletes its children, and the button is a member of the fixture, so it leaves the
    // window before that goes out of scope.
    button.setParent(nullptr);
}

TEST_F(MenuButtonTest, isAnIconButtonNamedForScreenReaders)
{
    EXPECT_EQ(button.toolTip(), u"More"_s);
    EXPECT_EQ(button.accessibleName(), u"More"_s);
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_FALSE(button.icon().isNull());

    // A symbol name that is not known gives an empty icon and the button is still made.
    MenuButton unknown(u"Other"_s, u"no.such.symbol"_s, {});
    EXPECT_TRUE(unknown.icon().isNull());
}

} // namespace

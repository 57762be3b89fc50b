/*
 * Checks the entries of the More menu and what each one does to the settings, the autostart file,
 * the updater and the clipboard services. ViewFixture supplies those objects, along with the
 * scratch folder and the list of reported errors. Most tests build a menu, trigger an entry by its
 * tag, then build another, because marks and enabled states are read when a menu is built. Tags
 * are positions in the menu with separators counted, from 0 for Paste to 8 for About.
 */
#include "ui/MoreMenu.h"

#include "ViewFixture.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

class MoreMenuTest : public ViewFixture
{
protected:
    // The menu as it would open now.
    std::unique_ptr<QMenu> open(MoreMenu &more) { return std::unique_ptr<QMenu>(more.buildMenu()); }

    // The action belongs to `menu`. In entry(*open(more), 2)->trigger() the temporary menu lives
    // to the end of that statement, so the pointer must not be kept beyond it; a test that needs
    // an entry twice holds the menu in a variable. Null when no entry has the tag.
    static QAction *entry(QMenu &menu, int tag)
    {
        for (QAction *action : menu.actions())
            if (action->data().toInt() == tag)
                return action;
        return nullptr;
    }

    QString autostartEntry() const
    {
        return scratch.filePath(u"config/autostart/app.dropkiln.Dropkiln.desktop"_s);
    }
};

TEST_F(MoreMenuTest, listsNineEntriesInOrder)
{
    MoreMenu more(settings, *updater, services);
    const auto menu = open(more);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? u"---"_s : action->text());
    EXPECT_EQ(titles,
              (QStringList{u"Paste"_s, u"---"_s, u"Show Drop Zone While Dragging"_s,
                           u"Launch at Login"_s, u"---"_s, u"Check for Updates Automatically"_s,
                           u"Check for Updates\u2026"_s, u"---"_s, u"About Dropkiln"_s}));
    EXPECT_EQ(more.toolTip(), u"More"_s);
}

TEST_F(MoreMenuTest, togglesTheDropShelfSetting)
{
    MoreMenu more(settings, *updater, services);
    ASSERT_TRUE(settings.showsDropShelf());
    EXPECT_TRUE(entry(*open(more), 2)->isChecked());

    entry(*open(more), 2)->trigger();
    EXPECT_FALSE(entry(*open(more), 2)->isChecked());
    // The change has to reach the stored defaults, not just the mark in the menu.
    EXPECT_EQ(defaults.object(u"showsDropShelf"_s), QVariant(false));
}

TEST_F(MoreMenuTest, launchAtLoginRegistersAndUnregistersThisProgram)
{
    MoreMenu more(settings, *updater, services);
    EXPECT_FALSE(entry(*open(more), 3)->isChecked());

    // The same entry switches both ways: the first trigger writes the autostart file, the second
    // removes it.
    entry(*open(more), 3)->trigger();
    EXPECT_TRUE(QFile::exists(autostartEntry()));
    EXPECT_TRUE(entry(*open(more), 3)->isChecked());

    entry(*open(more), 3)->trigger();
    EXPECT_FALSE(QFile::exists(autostartEntry()));
    EXPECT_FALSE(entry(*open(more), 3)->isChecked());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MoreMenuTest, aSwitchedOffEntryShowsNoMarkAndIsRegisteredAgain)
{
    // Switched off elsewhere, by the session's settings.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(autostartEntry()).path()));
    // Exec names the running program, so Hidden=true is what keeps the mark off. The file being
    // there is not enough to count as registered.
    ASSERT_TRUE(Fixtures::writeFile(autostartEntry(),
                                    "[Desktop Entry]\nType=Application\nName=Dropkiln\nExec=" +
                                        QCoreApplication::applicationFilePath().toUtf8() +
                                        "\nHidden=true\n"));
    MoreMenu more(settings, *updater, services);
    EXPECT_FALSE(entry(*open(more), 3)->isChecked());

    entry(*open(more), 3)->trigger();
    EXPECT_TRUE(entry(*open(more), 3)->isChecked());
    EXPECT_FALSE(Fixtures::readFile(autostartEntry()).contains("Hidden"));
}

TEST_F(MoreMenuTest, aFailedRegistrationIsShownAndLeavesTheMarkOff)
{
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(u"config"_s)));
    // A plain file takes the name of the autostart folder, so the entry cannot be created below
    // it. Unlike a permission bit, this also stops a test that runs as root.
    ASSERT_TRUE(Fixtures::writeFile(scratch.filePath(u"config/autostart"_s), "a file"));
    MoreMenu more(settings, *updater, services);

    entry(*open(more), 3)->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(autostartEntry())) << errors[0].toStdString();
    EXPECT_FALSE(entry(*open(more), 3)->isChecked());
}

TEST_F(MoreMenuTest, updateCommandsFollowTheUpdater)
{
    MoreMenu more(settings, *updater, services);
    ASSERT_TRUE(framework().automaticallyChecksForUpdates());
    EXPECT_TRUE(entry(*open(more), 5)->isChecked());
    entry(*open(more), 5)->trigger();
    EXPECT_FALSE(framework().automaticallyChecksForUpdates());
    EXPECT_FALSE(entry(*open(more), 5)->isChecked());

    EXPECT_TRUE(entry(*open(more), 6)->isEnabled());
    entry(*open(more), 6)->trigger();
    // While the check runs the updater cannot start another.
    EXPECT_FALSE(entry(*open(more), 6)->isEnabled());
    // Runs the event loop until the check has ended and another could start.
    EXPECT_TRUE(spinUntil([this] { return framework().canCheckForUpdates(); }));
    // One request in all: switching the automatic checks off did not send one of its own.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(MoreMenuTest, checkingIsDisabledWhileUpdatesAreOff)
{
    InMemoryDefaults store;
    // An updater with its own store, used in place of the fixture's, so both update entries must
    // follow the one the menu was given.
    const auto off = makeUpdater(store, QUrl());
    MoreMenu more(settings, *off, services);
    EXPECT_FALSE(entry(*open(more), 6)->isEnabled());
    EXPECT_FALSE(entry(*open(more), 5)->isChecked());
}

TEST_F(MoreMenuTest, pasteIsEnabledOnlyWhileTheClipboardHoldsAnImage)
{
    bool holdsImage = false;
    int pastes = 0;
    // Captures the local by reference, so the change further down reaches a menu button that
    // already exists.
    services.canPaste = [&holdsImage] { return holdsImage; };
    services.paste = [&pastes] { ++pastes; };
    MoreMenu more(settings, *updater, services);
    EXPECT_FALSE(entry(*open(more), 0)->isEnabled());
    // Read at each opening.
    holdsImage = true;
    const auto menu = open(more);
    EXPECT_TRUE(entry(*menu, 0)->isEnabled());
    entry(*menu, 0)->trigger();
    EXPECT_EQ(pastes, 1);
}

TEST_F(MoreMenuTest, withoutAPasteThereIsNothingToPaste)
{
    // Only canPaste is set here: its yes alone must not enable the entry.
    services.canPaste = [] { return true; };
    MoreMenu more(settings, *updater, services);
    EXPECT_FALSE(entry(*open(more), 0)->isEnabled());
    more.performItem(0); // does nothing, and does not fail
}

TEST_F(MoreMenuTest, theAboutEntryCarriesTagEight)
{
    MoreMenu more(settings, *updater, services);
    EXPECT_EQ(entry(*open(more), 8)->text(), u"About Dropkiln"_s);
    // Runs the command by its tag with no menu open.
    more.performItem(8);
    EXPECT_EQ(aboutShown, 1);
}

} // namespace

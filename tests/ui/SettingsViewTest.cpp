/*
 * Checks that the settings view and the settings model follow each other in both directions. Tests
 * store a value and read the controls and captions, or work the controls by mouse, keyboard or
 * accessibility interface and read the stored value. The view is built on first use, so what a
 * test stores before touching a control is the view's initial state, and what it stores later has
 * to reach a view already on show. Choosing folders, opening them and quitting are checked through
 * records that the base fixture keeps.
 */
#include "ui/SettingsView.h"

#include "ViewFixture.h"

#include "ui/ElidedLabel.h"
#include "ui/SegmentedControl.h"
#include "ui/SteppedSlider.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

class SettingsViewTest : public ViewFixture
{
protected:
    // Built on the first call and kept for the whole test, so pointers to its controls stay valid.
    // Each finder below goes through here, so calling any of them first also builds and shows the
    // view.
    SettingsView &view()
    {
        if (!m_view) {
            m_view = std::make_unique<SettingsView>(settings, *updater, services);
            // The width is fixed so that eliding can be tested against it; the height is what the
            // content asks for.
            m_view->resize(300, m_view->sizeHint().height());
            // Needed for the visibility checks: a child counts as visible only when its window is
            // shown as well.
            m_view->show();
        }
        return *m_view;
    }

    SegmentedControl *presets() { return view().findChild<SegmentedControl *>(); }
    // Both sliders have the same type, so they are told apart by the name a screen reader would
    // read. Returns null if no slider has it.
    SteppedSlider *slider(const QString &name)
    {
        for (auto *candidate : view().findChildren<SteppedSlider *>())
            if (candidate->accessibleName() == name)
                return candidate;
        return nullptr;
    }
    SteppedSlider *sizeSlider() { return slider(u"Longest side"_s); }
    SteppedSlider *qualitySlider() { return slider(u"Quality"_s); }
    QComboBox *formats() { return view().findChild<QComboBox *>(); }
    // These buttons show an icon and no text, so the accessible name is what identifies them.
    // Hidden buttons are found too, which the folder test needs for its reset button.
    QPushButton *button(const QString &name)
    {
        for (auto *candidate : view().findChildren<QPushButton *>())
            if (candidate->accessibleName() == name)
                return candidate;
        return nullptr;
    }
    // The text must match in full and the label must be on show, so a caption left in a hidden
    // label doesn't count.
    bool showsText(const QString &text)
    {
        for (auto *label : view().findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }

    // Belongs to the derived fixture and is therefore destroyed before the settings and the
    // updater in the base, from which the view was built.
    std::unique_ptr<SettingsView> m_view;
};

TEST_F(SettingsViewTest, showsTheSizeAsPresetSliderAndCaption)
{
    // Stored before the view exists, so the first three checks cover how it is filled when built;
    // those further down cover later changes.
    settings.setMaxPixelSize(1280);
    EXPECT_EQ(presets()->selectedIndex(), 1);
    EXPECT_DOUBLE_EQ(sizeSlider()->realValue(), 1280.0);
    EXPECT_TRUE(showsText(u"Longest side: 1280 px"_s));

    // Another writer (the slider, a settings file) and the view follows.
    settings.setMaxPixelSize(1008);
    // 1008 is none of the preset sizes, so no segment may stay chosen.
    EXPECT_EQ(presets()->selectedIndex(), std::nullopt);
    EXPECT_TRUE(showsText(u"Longest side: 1008 px"_s));
    settings.setMaxPixelSize(640);
    EXPECT_EQ(presets()->selectedIndex(), 0);
}

TEST_F(SettingsViewTest, presetsAndSliderEditTheSameSize)
{
    view();
    QTest::mouseClick(presets()->segment(2), Qt::LeftButton);
    EXPECT_EQ(settings.maxPixelSize(), 1920);
    EXPECT_DOUBLE_EQ(sizeSlider()->realValue(), 1920.0);
    // The chosen segment stays chosen when clicked again.
    QTest::mouseClick(presets()->segment(2), Qt::LeftButton);
    EXPECT_EQ(presets()->selectedIndex(), 2);

    // The slider counts in tenths, so position 10000 is 1000.0. That is 62.5 steps of 16; halves
    // round up, and 63 * 16 = 1008 is stored.
    sizeSlider()->setSliderPosition(10000); // 1000.0
    EXPECT_EQ(settings.maxPixelSize(), 1008);
    EXPECT_EQ(presets()->selectedIndex(), std::nullopt);
    EXPECT_TRUE(showsText(u"Longest side: 1008 px"_s));
    // The thumb follows the stored value.
    EXPECT_DOUBLE_EQ(sizeSlider()->realValue(), 1008.0);

    sizeSlider()->setFocus();
    QTest::keyClick(sizeSlider(), Qt::Key_End);
    // The largest size the slider offers, reached with one key.
    EXPECT_EQ(settings.maxPixelSize(), 4096);
    // Looks in the defaults themselves, to show that the edit was written through and not just
    // kept in the model.
    EXPECT_EQ(defaults.object(u"maxPixelSize"_s), QVariant(qint64(4096)));
}

TEST_F(SettingsViewTest, slidersSetThroughAssistiveTechnologyStoreTheSteppedValue)
{
    // The quality slider has to be enabled, as a disabled one takes no value from assistive
    // technology.
    settings.setOutputFormat(OutputFormat::jpeg);
    struct Case
    {
        SteppedSlider *slider;
        double asked;
        qint64 stored;
        QString caption;
    };
    // The sizes go in steps of 16 from 1000 to 1008, while 1920 is already 120 whole steps.
    // Quality goes in steps of 5: 82.5 is 16.5 steps and becomes 17, or 85; 71 is 14.2 steps and
    // becomes 14, or 70.
    const Case cases[] = {
        {sizeSlider(), 1000.0, 1008, u"Longest side: 1008 px"_s},
        {sizeSlider(), 1920.0, 1920, u"Longest side: 1920 px"_s},
        {qualitySlider(), 82.5, 85, u"85 %"_s},
        {qualitySlider(), 71.0, 70, u"70 %"_s},
    };
    for (const Case &c : cases) {
        QAccessibleValueInterface *value =
            QAccessible::queryAccessibleInterface(c.slider)->valueInterface();
        ASSERT_NE(value, nullptr);
        value->setCurrentValue(c.asked);
        // The case holds only the slider, so comparing its pointer decides which of the two
        // settings to read.
        const qint64 stored =
            c.slider == sizeSlider() ? settings.maxPixelSize() : settings.qualityPercent();
        EXPECT_EQ(stored, c.stored) << c.caption.toStdString();
        // The reader must be told the stepped value that was stored, not the one it asked for.
        EXPECT_EQ(value->currentValue().toLongLong(), c.stored) << c.caption.toStdString();
        EXPECT_TRUE(showsText(c.caption)) << c.caption.toStdString();
    }
}

// The presets read as a group of radio buttons named "Size", and their action chooses
// the preset as a click does.
TEST_F(SettingsViewTest, screenReadersChooseAPresetAsAClickDoes)
{
    // Makes Medium the checked button for the state checks below.
    settings.setMaxPixelSize(1280);
    QAccessibleInterface *group = QAccessible::queryAccessibleInterface(presets());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), u"Size"_s);
    // An assertion, because the loops below index three children.
    ASSERT_EQ(group->childCount(), 3);

    const QStringList names{u"Small"_s, u"Medium"_s, u"Large"_s};
    const qint64 sizes[] = {640, 1280, 1920};
    for (int index = 0; index < 3; ++index) {
        QAccessibleInterface *segment = group->child(index);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->text(QAccessible::Name), names[index]);
        EXPECT_TRUE(segment->state().checkable);
    }
    EXPECT_TRUE(group->child(1)->state().checked);
    EXPECT_FALSE(group->child(2)->state().checked);

    // The repeated 0 acts on a preset that is already chosen, which must stay chosen and not be
    // toggled off. Starting with 2 makes the first action a real change from 1280.
    for (int index : {2, 0, 0, 1}) {
        QAccessibleActionInterface *actions = group->child(index)->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_FALSE(actions->actionNames().isEmpty());
        // Readers offer the first action as the default one.
        actions->doAction(actions->actionNames().first());
        EXPECT_EQ(settings.maxPixelSize(), sizes[index]);
        EXPECT_EQ(presets()->selectedIndex(), index);
        EXPECT_TRUE(showsText(u"Longest side: "_s + QString::number(sizes[index]) + u" px"_s));
        // Exactly one button may be checked, so the other two are looked at after each action as
        // well.
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(group->child(other)->state().checked, other == index);
    }
}

// Like radio buttons: the arrow keys move to the next preset and choose it, and stop at the
// ends.
TEST_F(SettingsViewTest, arrowKeysMoveBetweenThePresetsAndChooseThem)
{
    settings.setMaxPixelSize(1280);
    view().activateWindow();
    // QApplication::focusWidget() is null until the window is active, and the loop below sends its
    // keys there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    presets()->segment(1)->setFocus(Qt::TabFocusReason);

    struct Step
    {
        Qt::Key key;
        int index;
        qint64 stored;
    };
    // Each step starts where the one before it ended. The second Right at Large and the Left at
    // Small change nothing, which shows that the ends don't wrap round. Up acts as Left and Down
    // as Right.
    const Step steps[] = {
        {Qt::Key_Right, 2, 1920}, {Qt::Key_Right, 2, 1920}, {Qt::Key_Left, 1, 1280},
        {Qt::Key_Up, 0, 640},     {Qt::Key_Left, 0, 640},   {Qt::Key_Down, 1, 1280},
    };
    for (const Step &step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        // Focus and choice have to move together; otherwise the next key would start from the
        // wrong segment.
        EXPECT_EQ(QApplication::focusWidget(), presets()->segment(step.index));
        EXPECT_EQ(settings.maxPixelSize(), step.stored);
        EXPECT_EQ(presets()->selectedIndex(), step.index);
    }
}

TEST_F(SettingsViewTest, qualitySliderStoresFiveStepsAndShowsPercent)
{
    settings.setOutputFormat(OutputFormat::jpeg);
    // 82.5 is 16.5 steps of 5, and the half rounds up to 17, so 85 is stored. One tenth lower,
    // 82.4 is 16.48 steps and rounds down to 16, so 80 is stored.
    qualitySlider()->setSliderPosition(825); // 82.5
    EXPECT_EQ(settings.qualityPercent(), 85);
    EXPECT_TRUE(showsText(u"85 %"_s));
    qualitySlider()->setSliderPosition(824); // 82.4
    EXPECT_EQ(settings.qualityPercent(), 80);
    EXPECT_TRUE(showsText(u"80 %"_s));
}

TEST_F(SettingsViewTest, losslessFormatsDisableQualityAndKeepItsValue)
{
    // Each case below expects this value, whether the slider is enabled or not.
    settings.setQualityPercent(70);
    struct Case
    {
        OutputFormat format;
        bool enabled;
        QString caption;
    };
    // The lossless formats stand between lossy ones, so the slider has to be disabled and enabled
    // again, with its caption changing from percent to the lossless note and back.
    const Case cases[] = {
        {OutputFormat::png, false, u"PNG is lossless"_s},
        {OutputFormat::jpeg, true, u"70 %"_s},
        {OutputFormat::tiff, false, u"TIFF is lossless"_s},
        {OutputFormat::heic, true, u"70 %"_s},
        {OutputFormat::original, true, u"70 %"_s},
        {OutputFormat::webp, true, u"70 %"_s},
        {OutputFormat::avif, true, u"70 %"_s},
        {OutputFormat::jxl, true, u"70 %"_s},
    };
    for (const Case &c : cases) {
        // Relies on the box listing the formats in the order of allCases(); the row is taken from
        // there.
        const int index = int(OutputFormats::allCases().indexOf(c.format));
        // QComboBox emits activated only for a choice by the user, not when the index is set from
        // code, so the signal has to be sent by hand afterwards.
        formats()->setCurrentIndex(index);
        Q_EMIT formats()->activated(index); // as a choice in the pop-up does
        EXPECT_EQ(settings.outputFormat(), c.format);
        EXPECT_EQ(qualitySlider()->isEnabled(), c.enabled) << c.caption.toStdString();
        EXPECT_TRUE(showsText(c.caption)) << c.caption.toStdString();
        // The thumb stays at 70 even while the slider is disabled.
        EXPECT_DOUBLE_EQ(qualitySlider()->realValue(), 70.0);
    }
    EXPECT_EQ(settings.qualityPercent(), 70);
}

TEST_F(SettingsViewTest, formatPickerListsTheLabelsAndFollowsTheModel)
{
    QStringList labels;
    for (int i = 0; i < formats()->count(); ++i)
        labels.append(formats()->itemText(i));
    // Compares the order as well as the words, since the row is what links a label to its format.
    EXPECT_EQ(labels, (QStringList{u"Keep original"_s, u"JPEG"_s, u"PNG"_s, u"HEIC"_s, u"TIFF"_s,
                                   u"WebP"_s, u"AVIF"_s, u"JPEG XL"_s}));
    // The box already exists by now, so this checks that it follows a change made elsewhere.
    settings.setOutputFormat(OutputFormat::heic);
    EXPECT_EQ(formats()->currentText(), u"HEIC"_s);
}

TEST_F(SettingsViewTest, choosingResettingAndOpeningTheOutputFolder)
{
    const QUrl standard = OutputFolderStore::defaultFolder();
    // The rest of the test assumes that no folder has been chosen yet, so it stops here otherwise.
    ASSERT_EQ(settings.outputFolder(), standard);
    // The same button is kept through the whole test and is only shown or hidden: it is offered
    // just while the folder differs from the default.
    QPushButton *reset = button(u"Reset to default folder"_s);
    EXPECT_FALSE(reset->isVisible());

    const QUrl chosen = QUrl::fromLocalFile(scratch.path());
    // The answer the folder dialog will give, so it has to be set before the click.
    folderToChoose = chosen;
    QTest::mouseClick(button(u"Change output folder"_s), Qt::LeftButton);
    // The dialog was asked for once, and it opened at the folder in use at the time.
    EXPECT_EQ(folderDialogStarts, QList<QUrl>{standard});
    EXPECT_EQ(settings.outputFolder(), chosen);
    EXPECT_TRUE(defaults.data(u"outputFolderBookmark"_s));
    EXPECT_TRUE(reset->isVisible());

    QTest::mouseClick(reset, Qt::LeftButton);
    // Resetting removes the stored entry and doesn't write the default folder as if it had been
    // chosen.
    EXPECT_FALSE(defaults.data(u"outputFolderBookmark"_s));
    EXPECT_EQ(settings.outputFolder(), standard);
    EXPECT_FALSE(reset->isVisible());

    // Without an answer the dialog counts as cancelled, and the folder must stay as it was.
    folderToChoose.reset(); // cancelled
    QTest::mouseClick(button(u"Change output folder"_s), Qt::LeftButton);
    EXPECT_EQ(settings.outputFolder(), standard);

    // Neither the folder nor its parents exist yet, so opening has to create the whole path first.
    const QUrl missing = QUrl::fromLocalFile(scratch.filePath(u"not/yet/there"_s));
    settings.setOutputFolder(missing);
    QTest::mouseClick(button(u"Open output folder in file manager"_s), Qt::LeftButton);
    EXPECT_EQ(openedFolders, QList<QUrl>{missing});
    // The opener only records the folder, so its existence on disk is the view's doing.
    EXPECT_TRUE(QFileInfo(missing.toLocalFile()).isDir());
}

TEST_F(SettingsViewTest, iconButtonsSayWhatTheyDo)
{
    for (const QString &name : {u"Reset to default folder"_s, u"Change output folder"_s,
                                u"Open output folder in file manager"_s, u"Quit Dropkiln"_s}) {
        QPushButton *found = button(name);
        ASSERT_TRUE(found) << name.toStdString();
        // With no text on the button, the tooltip is all a mouse user can read, so it must say the
        // same as the accessible name.
        EXPECT_EQ(found->toolTip(), name);
        EXPECT_TRUE(found->text().isEmpty());
        EXPECT_FALSE(found->icon().isNull());
    }
}

TEST_F(SettingsViewTest, aLongPathKeepsItsBeginningAndEnd)
{
    // 236 characters in all, far more than fit in a view 300 pixels wide.
    const QString path = u"/home/someone/Pictures/"_s + QString(200, u'x') + u"/final folder"_s;
    settings.setOutputFolder(QUrl::fromLocalFile(path));
    auto *label = view().findChild<ElidedLabel *>(u"outputFolderPath"_s);
    // The label keeps the whole path apart from the text it shows, which is shortened in the
    // middle by an ellipsis.
    EXPECT_EQ(label->fullText(), path);
    EXPECT_TRUE(label->text().startsWith(u"/home/"_s)) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(u"final folder"_s)) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(u'\u2026'));
    // The long path must be shortened to fit, not widen the view.
    EXPECT_EQ(view().width(), 300);
}

TEST_F(SettingsViewTest, quitButtonAndCtrlQQuit)
{
    QTest::mouseClick(button(u"Quit Dropkiln"_s), Qt::LeftButton);
    EXPECT_EQ(quitCalls, 1);

    // A shortcut is matched only in the active window, which the direct click above didn't need.
    view().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view()));
    QTest::keyClick(&view(), Qt::Key_Q, Qt::ControlModifier);
    // A shortcut clicks the button after its press animation.
    EXPECT_TRUE(QTest::qWaitFor([this] { return quitCalls == 2; }));
}

} // namespace

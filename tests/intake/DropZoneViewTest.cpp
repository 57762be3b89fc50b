/*
 * Checks the drop zone as a view of the conversion status and as a way to choose files. A phase is
 * turned into symbol, headline and detail by a plain function, tested from a table without a
 * widget. The widget tests then set phases on a shared status object and read the zone's labels,
 * its accessible name and its spoken notice. Files come in by drag and drop, by click, by key or
 * by an accessibility action; whichever way is used, they leave through one handler, whose calls
 * the fixture records.
 */
#include "intake/DropZoneView.h"

#include "intake/FittedTextLabel.h"
#include "intake/SpokenNotice.h"
#include "jobs/ConversionStatus.h"
#include "support/Fixtures.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Doubles as the zone's idle headline and as its accessible name while idle.
const QString popoverMessage = u"Drop images or click to choose"_s;

// One phase with the content it must give. The idle message is passed for every phase but appears
// only in the idle one.
struct ContentCase
{
    const char *name;
    Phase phase;
    QString idleMessage;
    DropZoneContent expected;
};

class DropZoneContentTest : public ::testing::TestWithParam<ContentCase>
{
};

TEST_P(DropZoneContentTest, showsSymbolHeadlineAndDetailOfThePhase)
{
    const ContentCase &c = GetParam();
    EXPECT_EQ(DropZoneContent::forPhase(c.phase, c.idleMessage), c.expected);
}

// Only a count of exactly one drops the number from the headline; zero takes the plural form like
// three does. A failure carries a message and no detail.
INSTANTIATE_TEST_SUITE_P(
    Phases, DropZoneContentTest,
    ::testing::Values(
        ContentCase{"idleInShelf",
                    Phase::idle(),
                    u"Drop to resize"_s,
                    {u"square.and.arrow.down"_s, u"Drop to resize"_s, {}}},
        ContentCase{"idleInPopover",
                    Phase::idle(),
                    popoverMessage,
                    {u"square.and.arrow.down"_s, popoverMessage, {}}},
        ContentCase{"processingOne",
                    Phase::processing(1),
                    popoverMessage,
                    {u"arrow.triangle.2.circlepath"_s, u"Resizing\u2026"_s, {}}},
        ContentCase{"processingThree",
                    Phase::processing(3),
                    popoverMessage,
                    {u"arrow.triangle.2.circlepath"_s, u"Resizing 3 images\u2026"_s, {}}},
        ContentCase{"processingNone",
                    Phase::processing(0),
                    popoverMessage,
                    {u"arrow.triangle.2.circlepath"_s, u"Resizing 0 images\u2026"_s, {}}},
        ContentCase{"succeeded",
                    Phase::succeeded(u"Saved 3 images"_s, u"2 MB → 500 KB"_s),
                    popoverMessage,
                    {u"checkmark.circle"_s, u"Saved 3 images"_s, u"2 MB → 500 KB"_s}},
        ContentCase{"succeededWithEmptyDetail",
                    Phase::succeeded(u"Saved 3 images"_s, {}),
                    popoverMessage,
                    {u"checkmark.circle"_s, u"Saved 3 images"_s, QString()}},
        ContentCase{"failed",
                    Phase::failed(u"Couldn't read the image"_s),
                    popoverMessage,
                    {u"exclamationmark.triangle"_s, u"Couldn't read the image"_s, {}}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// Holds a zone bound to a status of its own, a folder for test files, and the list of file lists
// the zone has passed on.
class DropZoneViewTest : public ::testing::Test
{
protected:
    DropZoneViewTest()
        : zone(status, popoverMessage, [this](const QList<QUrl> &urls) { drops.append(urls); })
    {
        // Gives the zone a definite area, so the centre used for drops and clicks lies inside it
        // even before it is shown.
        zone.resize(300, 120);
    }

    // Writes a real image or plain text as the flag says, whatever the name, and returns its URL.
    // A failed write is reported but the URL is still returned.
    QUrl file(const QString &name, bool image)
    {
        const QString path = scratch.filePath(name);
        if (image)
            EXPECT_TRUE(Fixtures::writeImage(path, 8, 6));
        else
            EXPECT_TRUE(Fixtures::writeFile(path, "just some words\n"));
        return QUrl::fromLocalFile(path);
    }

    // Drags urls over the zone and drops them; returns whether the drop was accepted.
    bool drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint centre = zone.rect().center();
        // The drop is preceded by an enter event, as in a real drag, so the zone is highlighted
        // before it decides on the files.
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &dropped);
        // An event can be accepted and still carry the ignore action, so both are checked before
        // the drop counts as taken.
        return dropped.isAccepted() && dropped.dropAction() != Qt::IgnoreAction;
    }

    // Finds labels by object name, so renaming one in the view makes this return null.
    QLabel *label(const char *name) { return zone.findChild<QLabel *>(QLatin1String(name)); }
    FittedTextLabel *detail() { return zone.findChild<FittedTextLabel *>(u"detail"_s); }

    QTemporaryDir scratch;
    ConversionStatus status;
    QList<QList<QUrl>> drops;
    // Last, because it is built on the status and its handler writes to the drops; it is destroyed
    // before both.
    DropZoneView zone;
};

TEST_F(DropZoneViewTest, followsTheSharedStatus)
{
    // A child of a hidden window is never visible, so without this the checks on the detail would
    // say nothing.
    zone.show();
    EXPECT_EQ(label("headline")->text(), popoverMessage);
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_FALSE(label("symbol")->pixmap().isNull());

    // No events are processed before the checks, so the zone has to follow the status directly.
    status.setPhase(
        Phase::succeeded(u"Saved and copied to clipboard"_s, u"2 MB → 500 KB · −75%"_s));
    EXPECT_EQ(label("headline")->text(), u"Saved and copied to clipboard"_s);
    EXPECT_TRUE(detail()->isVisible());
    EXPECT_EQ(detail()->text(), u"2 MB → 500 KB · −75%"_s);
    EXPECT_EQ(zone.accessibleName(), u"Saved and copied to clipboard"_s);

    status.setPhase(Phase::failed(u"Couldn't save the images"_s));
    EXPECT_EQ(label("headline")->text(), u"Couldn't save the images"_s);
    // The detail of the earlier success must disappear, since a failure has none.
    EXPECT_FALSE(detail()->isVisible());
}

// Screen readers speak a notification as it appears, whatever has the focus: one appears
// for each result and is gone otherwise, so the next result appears anew.
TEST_F(DropZoneViewTest, aResultAppearsAsANotification)
{
    // As above, the notice can only count as visible once the zone is on screen.
    zone.show();
    auto *notice = zone.findChild<SpokenNotice *>();
    ASSERT_NE(notice, nullptr);
    // Qt keeps and frees this interface itself, so it is not deleted here.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    EXPECT_FALSE(notice->isVisible());

    // A phase to set, and what the notice must show and say afterwards. The texts are compared
    // only when the notice is shown.
    struct Step
    {
        Phase phase;
        bool shown;
        QString name;
        QString description;
    };
    // Phases without a result stand before each result, so the notice has to go away and come
    // back. The failure comes after a success with a detail, and its empty description shows that
    // the old one is not left behind.
    const Step steps[] = {
        {Phase::processing(3), false, {}, {}},
        {Phase::succeeded(u"Saved 3 images"_s, u"2 MB → 500 KB"_s), true, u"Saved 3 images"_s,
         u"2 MB → 500 KB"_s},
        {Phase::idle(), false, {}, {}},
        {Phase::failed(u"2 of 5 images failed"_s), true, u"2 of 5 images failed"_s, QString()},
    };
    for (const Step &step : steps) {
        status.setPhase(step.phase);
        // Adds the current headline to a failure message, which tells the steps apart.
        SCOPED_TRACE(label("headline")->text().toStdString());
        EXPECT_EQ(notice->isVisible(), step.shown);
        if (step.shown) {
            EXPECT_EQ(accessible->text(QAccessible::Name), step.name);
            EXPECT_EQ(accessible->text(QAccessible::Description), step.description);
        }
    }
    // A size is empty as soon as its width or height is zero, so either is enough here.
    EXPECT_TRUE(notice->size().isEmpty()) << "it takes no space";
}

// A reader speaks the focused zone's new name itself: a notification too would say it twice.
TEST_F(DropZoneViewTest, aFocusedZoneShowsNoNotification)
{
    zone.show();
    zone.activateWindow();
    // A widget has the focus only while its window is active, so the test has to wait for the
    // window system first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&zone));
    zone.setFocus();
    // The test means nothing without the focus, so it stops here if the zone did not get it.
    ASSERT_TRUE(zone.hasFocus());
    status.setPhase(Phase::succeeded(u"Saved 3 images"_s, u"2 MB → 500 KB"_s));
    EXPECT_FALSE(zone.findChild<SpokenNotice *>()->isVisible());
    // The new name is still set; only the second announcement is left out.
    EXPECT_EQ(zone.accessibleName(), u"Saved 3 images"_s);
}

// The text file lies between the two images, so skipping it must neither end the list nor change
// its order. Both images arrive in one call, not one call each.
TEST_F(DropZoneViewTest, passesOnOnlyTheImagesOfADropInTheirOrder)
{
    const QUrl first = file(u"first.png"_s, true);
    const QUrl words = file(u"words.txt"_s, false);
    const QUrl third = file(u"third.jpg"_s, true);

    EXPECT_TRUE(drop({first, words, third}));
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0], (QList<QUrl>{first, third}));
}

TEST_F(DropZoneViewTest, refusesDropsWithoutAnyImageFile)
{
    // In order: a folder, a web address that ends like an image, a local file that is not an
    // image, and an image name with no file behind it.
    const QList<QList<QUrl>> refused = {
        {QUrl::fromLocalFile(scratch.path())},
        {QUrl(u"https://example.com/cat.jpg"_s)},
        {file(u"notes.txt"_s, false)},
        {QUrl::fromLocalFile(scratch.filePath(u"gone.png"_s))},
    };
    for (const QList<QUrl> &urls : refused) {
        EXPECT_FALSE(drop(urls)) << urls.first().toString().toStdString();
        // A refused drop has to end the highlight as well, since no leave event follows a drop.
        EXPECT_FALSE(zone.isTargeted());
    }
    EXPECT_TRUE(drops.isEmpty());
}

// The dragged file is text on purpose: entering only asks whether there are URLs, and whether they
// are images is decided at the drop.
TEST_F(DropZoneViewTest, highlightsWhileAnyUrlDragHovers)
{
    QMimeData files;
    files.setUrls({file(u"notes.txt"_s, false)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.isTargeted());

    QDragLeaveEvent leave;
    QApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isTargeted());

    // Plain text carries no URLs, so this drag is turned away on entering and never highlights the
    // zone.
    QMimeData text;
    text.setText(u"no urls here"_s);
    QDragEnterEvent textEnter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton,
                              Qt::NoModifier);
    QApplication::sendEvent(&zone, &textEnter);
    EXPECT_FALSE(textEnter.isAccepted());
    EXPECT_FALSE(zone.isTargeted());
}

TEST_F(DropZoneViewTest, aClickHandsTheChosenFilesOverInTheDialogsOrder)
{
    // The order b before a shows that the list is not sorted. The test writes neither file, and
    // the list is still expected whole.
    const QList<QUrl> chosen = {QUrl::fromLocalFile(u"/photos/b.jpg"_s),
                                QUrl::fromLocalFile(u"/photos/a.jpg"_s)};
    int dialogs = 0;
    // Replaces the file dialog, which would otherwise block the test. The zone passes itself as
    // the dialog's parent.
    zone.setFileChooser([&](QWidget *parent) {
        ++dialogs;
        EXPECT_EQ(parent, &zone);
        return chosen;
    });
    // Never disabled: a click while a batch runs still opens the dialog.
    status.setPhase(Phase::processing(2));
    zone.show();
    QTest::mouseClick(&zone, Qt::LeftButton, {}, zone.rect().center());

    EXPECT_EQ(dialogs, 1);
    // All the chosen files go to the handler in a single call.
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0], chosen);
}

// An empty list from the chooser stands for a cancelled dialog, and the handler must then not be
// called at all, not even with an empty list.
TEST_F(DropZoneViewTest, aCancelledDialogHandsNothingOver)
{
    int dialogs = 0;
    zone.setFileChooser([&](QWidget *) {
        ++dialogs;
        return QList<QUrl>();
    });
    zone.show();
    QTest::mouseClick(&zone, Qt::LeftButton, {}, zone.rect().center());
    // The keys that press a button.
    QTest::keyClick(&zone, Qt::Key_Space);
    QTest::keyClick(&zone, Qt::Key_Return);
    // Return and the keypad's Enter are different keys in Qt, so each is tried.
    QTest::keyClick(&zone, Qt::Key_Enter, Qt::KeypadModifier);

    // One click and three keys, each opening the dialog once.
    EXPECT_EQ(dialogs, 4);
    EXPECT_TRUE(drops.isEmpty());
}

TEST_F(DropZoneViewTest, aPressReleasedOutsideTheZoneIsNoClick)
{
    int dialogs = 0;
    zone.setFileChooser([&](QWidget *) {
        ++dialogs;
        return QList<QUrl>();
    });
    zone.show();
    QTest::mousePress(&zone, Qt::LeftButton, {}, zone.rect().center());
    // The point lies 5 px beyond the top left corner. The release still goes to the zone, which
    // has to compare the position with its own area.
    QTest::mouseRelease(&zone, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(dialogs, 0);
}

// The zone is no button widget by its type here, so its role, name and press action are each
// checked through the accessibility interface.
TEST_F(DropZoneViewTest, screenReadersSeeAButtonThatOpensTheDialog)
{
    int dialogs = 0;
    zone.setFileChooser([&](QWidget *) {
        ++dialogs;
        return QList<QUrl>();
    });
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&zone);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), popoverMessage);
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    // Goes through neither mouse nor keyboard, yet must open the same dialog, and only once.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(dialogs, 1);
}

} // namespace

// Pasting into the popover on a real X server: image data that xclip offers, files copied
// the way file managers copy them, an owner that never answers, and the More menu's Paste
// entry. Each case runs in a session of its own.
#include "AppSession.h"
#include "SilentSelectionOwner.h"
#include "support/Clipboard.h"
#include "support/Printers.h"
#include "support/Program.h"
#include "support/Session.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

class PasteTest : public DropkilnSession
{
protected:
    QString outputFolder() const { return session->downloads() + u"/Dropkiln"_s; }

    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // How often the log says the clipboard's owner was given up on.
    int givenUpOn() const { return int(logOf(*app).count(u"did not answer in time"_s)); }

    // Opens the More menu from the keyboard and chooses its first enabled entry: Paste when
    // enabled, else the drop shelf's switch. The button is last in the tab order, right
    // before the drop zone that has the focus when the popover first opens; the focus stays
    // on it afterwards.
    void chooseFirstEnabledMoreEntry(bool focusOnDropZone)
    {
        if (focusOnDropZone)
            session->input().key(u"shift+Tab"_s);
        session->input().key(u"space"_s);
        session->input().key(u"Down"_s);
        session->input().key(u"Return"_s);
    }
};

TEST_F(PasteTest, ImageDataIsSavedUnderItsOwnNameNeverOverwritingAndPutOnTheClipboard)
{
    startWithTray();
    // A name already taken stays as it is.
    const QString taken = outputFolder() + u"/Pasted image-1280px.png"_s;
    ASSERT_TRUE(QDir().mkpath(outputFolder()));
    {
        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("taken");
    }
    const QByteArray red = contentsOf(writePng(*session, u"red.png"_s, Qt::red, {640, 480}));
    ASSERT_NE(Clipboard::offer(*session, u"image/png"_s, red), nullptr);
    openPopover();

    session->input().key(u"ctrl+v"_s);
    const QString output = outputFolder() + u"/Pasted image-1280px 2.png"_s;
    ASSERT_TRUE(waitUntil(
        *session, [&] { return logOf(*app).contains(u"Saved and copied to clipboard"_s); }, 10s,
        "the popover shows the result of one saved image"));
    const QImage written(output);
    EXPECT_EQ(written.size(), QSize(640, 480));
    EXPECT_EQ(written.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(contentsOf(taken), "taken");
    EXPECT_EQ(outputs(*session),
              (QStringList{u"Pasted image-1280px 2.png"_s, u"Pasted image-1280px.png"_s}));

    // The result replaces what was pasted, as for a drop of one file.
    ASSERT_TRUE(waitUntil(
        *session, [&] { return Clipboard::read(*session, u"image/png"_s) == contentsOf(output); },
        5s, "the clipboard holds the written image"));
    EXPECT_EQ(Clipboard::read(*session, u"text/uri-list"_s).value_or(QByteArray()).trimmed(),
              QUrl::fromLocalFile(output).toEncoded());
}

TEST_F(PasteTest, DataThatIsNoImageFailsAsAnUnreadableImage)
{
    startWithTray();
    // Claimed to be a PNG, as a hostile owner may.
    ASSERT_NE(Clipboard::offer(*session, u"image/png"_s, QByteArray(100000, 'x')), nullptr);
    openPopover();
    session->input().key(u"ctrl+v"_s);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return logOf(*app).contains(u"Couldn't read the image"_s); }, 10s,
        "the popover shows the failure"));
    EXPECT_TRUE(app->isRunning());
    EXPECT_TRUE(outputs(*session).isEmpty());
    EXPECT_EQ(Clipboard::read(*session, u"image/png"_s), QByteArray(100000, 'x'))
        << "a failed paste leaves the clipboard as it was";
}

TEST_F(PasteTest, CopiedFilesAreConvertedAsADropOfThoseFiles)
{
    startWithTray();
    const QUrl blue = QUrl::fromLocalFile(writePng(*session, u"blue.png"_s, Qt::blue));
    const QUrl green = QUrl::fromLocalFile(writePng(*session, u"green.png"_s, Qt::green));
    const QUrl notes = QUrl::fromLocalFile(writeTextFile(*session, u"notes.txt"_s));
    struct Case
    {
        QString type;
        QByteArray list;
        QString expected;
    };
    const Case cases[] = {
        // GNOME's file managers: copy or cut, then the files; the text file is left out.
        {u"x-special/gnome-copied-files"_s, "copy\n" + blue.toEncoded() + '\n' + notes.toEncoded(),
         u"blue-1280px.png"_s},
        // Every other file manager: a URI list.
        {u"text/uri-list"_s, notes.toEncoded() + "\r\n" + green.toEncoded() + "\r\n",
         u"green-1280px.png"_s},
    };
    openPopover();
    int pasted = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        ASSERT_NE(Clipboard::offer(*session, c.type, c.list), nullptr);
        session->input().key(u"ctrl+v"_s);
        ASSERT_TRUE(waitUntil(
            *session, [&] { return QFileInfo::exists(outputFolder() + u'/' + c.expected); }, 10s,
            "the copied image is converted"));
        // The result takes the clipboard; the next case offers its own after that.
        ++pasted;
        ASSERT_TRUE(waitUntil(
            *session,
            [&] { return logOf(*app).count(u"Saved and copied to clipboard"_s) == pasted; }, 5s,
            "the paste shows its result"));
    }
    EXPECT_EQ(outputs(*session), (QStringList{u"blue-1280px.png"_s, u"green-1280px.png"_s}));
}

TEST_F(PasteTest, AnOwnerThatNeverAnswersDoesNotHoldUpTheApplication)
{
    startWithTray();
    openPopover();
    SilentSelectionOwner silent(session->displayName(), "CLIPBOARD");
    ASSERT_TRUE(silent.ownsSelection());

    // The application serves the keyboard while it waits for the owner's answer.
    session->input().key(u"ctrl+v"_s);
    session->input().key(u"Escape"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !isShown(*session, u"popover"_s); }, 5s,
        "Escape closes the popover"));
    EXPECT_EQ(givenUpOn(), 0) << "the popover closed only once the owner was given up on";

    // It gives up on the owner (its look at the new clipboard, then the paste), and nothing
    // is converted.
    ASSERT_TRUE(waitUntil(
        *session, [this] { return givenUpOn() >= 2; }, 10s, "the silent owner is given up on"));
    EXPECT_FALSE(logOf(*app).contains(u"Phase::processing"_s));

    // Then a real image pastes as usual.
    const QByteArray red = contentsOf(writePng(*session, u"red.png"_s, Qt::red));
    ASSERT_NE(Clipboard::offer(*session, u"image/png"_s, red), nullptr);
    openPopover();
    session->input().key(u"ctrl+v"_s);
    EXPECT_TRUE(waitUntil(
        *session, [&] { return QFileInfo::exists(outputFolder() + u"/Pasted image-1280px.png"_s); },
        10s, "the image is pasted"));
}

TEST_F(PasteTest, ThePasteEntryIsEnabledOnlyWhileTheClipboardHoldsAnImage)
{
    startWithTray();
    const QString settingsFile = session->configHome() + u"/dropkiln/settings.json"_s;

    // Text only: Paste is skipped, so the first enabled entry is the drop shelf's switch.
    ASSERT_NE(Clipboard::offer(*session, u"text/plain"_s, "just words"), nullptr);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"The clipboard holds an image: false"_s); },
        5s, "the application has looked at the clipboard"))
        << "it starts out taking the clipboard as holding no image, and says so on a change";
    openPopover();
    chooseFirstEnabledMoreEntry(true);
    ASSERT_TRUE(waitUntil(
        *session, [&] { return contentsOf(settingsFile).contains("\"showsDropShelf\": false"); },
        5s, "the drop shelf's switch is chosen"));
    EXPECT_TRUE(outputs(*session).isEmpty());

    // An image: Paste is the first entry, and pastes it.
    const QByteArray red = contentsOf(writePng(*session, u"red.png"_s, Qt::red));
    ASSERT_NE(Clipboard::offer(*session, u"image/png"_s, red), nullptr);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return logOf(*app).contains(u"The clipboard holds an image: true"_s); },
        5s, "the application sees the image"));
    ASSERT_TRUE(isShown(*session, u"popover"_s));
    chooseFirstEnabledMoreEntry(false);
    EXPECT_TRUE(waitUntil(
        *session, [&] { return QFileInfo::exists(outputFolder() + u"/Pasted image-1280px.png"_s); },
        10s, "the image is pasted"));
    EXPECT_TRUE(contentsOf(settingsFile).contains("\"showsDropShelf\": false"));
}

} // namespace

// Quitting the tray application while a batch converts: it ends at once and cleanly, and
// every output it leaves is whole.
#include "AppSession.h"
#include "support/Printers.h"
#include "support/Session.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

using QuitTest = DropkilnSession;

TEST_F(QuitTest, CtrlQDuringABatchExitsCleanlyAndLeavesOnlyWholeOutputs)
{
    startWithTray();
    // 300 images, as links to one of noise, which takes a while to encode.
    constexpr int files = 300;
    const QSize size(800, 600);
    const QString first = session->folder() + u"/p0.png"_s;
    QImage noise(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRandomGenerator::global()->generate() | 0xff000000u;
    }
    ASSERT_TRUE(noise.save(first, "PNG"));
    QStringList sources{first};
    for (int i = 1; i < files; ++i) {
        sources.append(session->folder() + u"/p%1.png"_s.arg(i));
        ASSERT_TRUE(QFile::link(first, sources.last()));
    }
    dragFiles(sources, centreOf(iconGeometry()), true);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return !outputs(*session).isEmpty(); }, 20s,
        "the batch writes its first output"));

    openPopover();
    session->input().key(u"ctrl+q"_s);
    ASSERT_TRUE(waitUntil(
        *session, [this] { return app->hasExited(); }, 10s, "the application quits"));
    EXPECT_FALSE(app->crashed()) << logOf(*app).right(2000).toStdString();
    EXPECT_EQ(app->exitCode(), 0);

    // Whatever it wrote is whole, and nothing hidden or partial is left.
    const QDir folder(session->downloads() + u"/Dropkiln"_s);
    const QStringList left =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_FALSE(left.isEmpty());
    EXPECT_LT(left.size(), files) << "the batch ran to its end before the quit";
    for (const QString &name : left) {
        EXPECT_TRUE(name.endsWith(u"-1280px.png"_s)) << name.toStdString();
        const QImage written(folder.filePath(name));
        EXPECT_EQ(written.size(), size) << name.toStdString();
    }
}

} // namespace

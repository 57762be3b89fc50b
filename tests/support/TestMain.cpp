// One main() for every suite: a QGuiApplication on the offscreen platform, so the event
// loop, QFuture continuations and the clipboard all work headless.
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <vips/vips.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VIPS_WARNING", "0"); // failures under test are expected; their warnings are noise
    // Keep the user's real settings and folders out of every test.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    // Tests make and read images with libvips directly; start it as the application does.
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_cache_set_max(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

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
    // libvips runs its workers on GLib's shared thread pool, which lets idle threads end at
    // any moment; one ending while LeakSanitizer stops the world at exit crashes its tracer
    // ("Tracer caught signal 11"). Keep the idle threads for the life of the test.
    g_thread_pool_set_max_unused_threads(-1);
    g_thread_pool_set_max_idle_time(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// main() of the end-to-end suites. The test process itself shows nothing: it needs an
// event loop for the programs it starts (QProcess) and no display of its own.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include <QCoreApplication>

#include <gtest/gtest.h>

// Every test runs on the main thread with a Qt event loop available, as the program does.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

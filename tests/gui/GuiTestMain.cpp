#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "gui/Application.h"

// The windows need the program's application object; the tests run without a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's file dialog keeps a history of folders in the user's configuration; folders of earlier
    // runs, long deleted, made a later dialog wait. Every run starts from an empty configuration.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TBriskletApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

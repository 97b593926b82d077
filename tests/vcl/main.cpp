// GUI tests run on Qt's offscreen platform unless the environment names another (the X server tests).
#include <gtest/gtest.h>

#include <QApplication>

#include "vcl/Forms.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}

// GUI tests run on Qt's offscreen platform unless the environment names another (the X server tests).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>

#include "vcl/Forms.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    // The tests' forms name this face, so that their layout checks hold whatever the machine's font
    // configuration substitutes for the program's own font.
    const char* const FontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf";
    if (QFontDatabase::addApplicationFont(QString::fromUtf8(FontFile)) < 0) {
        std::fprintf(stderr, "cannot load the tests' font %s (fonts-dejavu-extra)\n", FontFile);
        return 1;
    }
    Application->Initialize();
    return RUN_ALL_TESTS();
}

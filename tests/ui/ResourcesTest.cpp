// The program's own resources, under the names the class library looks them up by: the main window
// reads its layout from its form resource, and the application's icon decodes to the program's picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "ui/Unit1.h"
#include "vcl/qt/ApplicationIcon.h"
#include "vcl/Resources.h"

namespace {

TEST(ProgramResources, MainWindowReadsItsLayout) {
    EXPECT_TRUE(
        QFile::exists(QStringLiteral(":/") + QString::fromStdString(vcl::FormResourceName("TForm1"))));
    TForm1 Form(nullptr);
    EXPECT_EQ(Form.Name, "Form1");
    ASSERT_NE(Form.Button2, nullptr);
    EXPECT_EQ(Form.Button2->Caption(),
              "\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u0438\u0442\u044c "
              "\u0440\u0435\u0436\u0438\u043c");
}

TEST(ProgramResources, IconIsThe32By32Picture) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/") + QLatin1String(vcl::MainIconResource)));
    const QIcon Icon = vcl::applicationIcon();
    ASSERT_FALSE(Icon.isNull());
    EXPECT_EQ(Icon.availableSizes(), QList<QSize>{QSize(32, 32)});
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    Application->Initialize();
    return RUN_ALL_TESTS();
}

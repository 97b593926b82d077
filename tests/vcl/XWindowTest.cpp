// Where the window system matters: placement and outer size of a form on a real X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "TestForm.h"

namespace {

TEST(FormOnX, OpensWhereItWasLaidOutWithItsOuterSize) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TTestForm Form(nullptr);
    Form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.Widget()));
    QTest::qWait(100);  // the server's answer to the configure request
    EXPECT_EQ(Form.Widget()->frameGeometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(Form.Widget()->windowTitle(), QString::fromUtf8("Test \u0424orm"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.Widget()));
    EXPECT_EQ(QApplication::focusWidget(), Form.Ok->Widget());
}

}  // namespace

#include <QApplication>

#include <gtest/gtest.h>

// The option-bytes page is a widget: the tests run with an (offscreen) application.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "TimeFun/TimeFun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
bool g_withApp = true;
}

TEST(UsrDelayMs, WaitsAtLeastTheTime)
{
    for (int ms : {0, 1, 30, 250}) {
        QElapsedTimer t;
        t.start();
        usrDelayMs(ms);
        EXPECT_GE(t.elapsed(), ms);
    }
    QElapsedTimer t;
    t.start();
    usrDelayMs(-5); // nothing to wait for
    EXPECT_GE(t.elapsed(), 0);
}

TEST(UsrDelayMs, ProcessesEventsWhileWaiting)
{
    if (!g_withApp)
        GTEST_SKIP() << "no application object";
    int fired = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start();
    usrDelayMs(300);
    // A timer of 10 ms fires many times in 300 ms only when events run in between.
    EXPECT_GE(fired, 3);
}

TEST(GetTime, FormatsLocalTime)
{
    const QString stamp = getTime();
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(stamp).hasMatch())
        << stamp.toStdString();
    EXPECT_EQ(QDate::currentDate().toString("yyyy"), getTime("%Y"));
    EXPECT_EQ("literal", getTime("literal"));
    EXPECT_EQ("", getTime(""));
    EXPECT_EQ(QString(300, 'x') + QDate::currentDate().toString("yyyy"),
              getTime(QString(300, 'x') + "%Y"));
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-app") == 0)
            g_withApp = false;
    std::unique_ptr<QCoreApplication> app;
    if (g_withApp)
        app = std::make_unique<QCoreApplication>(argc, argv);
    return RUN_ALL_TESTS();
}

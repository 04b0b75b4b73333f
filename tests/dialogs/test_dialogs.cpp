// Message, check-box and text dialogs and the self-clearing label, driven offscreen.
#include "MessageShow/tlabel.h"
#include "uCheckBoxMsg/ucheckboxmsg.h"
#include "umsg_box/uinfo.h"
#include "utext_show_box/utextshow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>

namespace
{

enum class CloseWay { YesButton, NoButton, Escape, CloseControl, CloseFromCode };

const char *name(CloseWay w)
{
    switch (w) {
    case CloseWay::YesButton:
        return "yes button";
    case CloseWay::NoButton:
        return "no button";
    case CloseWay::Escape:
        return "Escape";
    case CloseWay::CloseControl:
        return "close control";
    case CloseWay::CloseFromCode:
        return "close()";
    }
    return "?";
}

void closeBy(QDialog *dlg, CloseWay way)
{
    switch (way) {
    case CloseWay::YesButton:
        dlg->findChild<QPushButton *>("btn_yes")->click();
        break;
    case CloseWay::NoButton:
        dlg->findChild<QPushButton *>("btn_no")->click();
        break;
    case CloseWay::Escape:
        QTest::keyClick(dlg, Qt::Key_Escape);
        break;
    case CloseWay::CloseControl: {
        // The window system's close request reaches the widget through its window.
        QCloseEvent ev;
        QCoreApplication::sendEvent(dlg->windowHandle(), &ev);
        break;
    }
    case CloseWay::CloseFromCode:
        dlg->close();
        break;
    }
}

// Runs `show` (which enters the dialog's modal loop) and performs `act` once the dialog is
// up. A guard ends a dialog that is still open after 10 s with 99, so nothing hangs.
int runModal(QDialog *dlg, const std::function<int()> &show, const std::function<void()> &act)
{
    QTimer::singleShot(0, dlg, [dlg, act] {
        EXPECT_TRUE(dlg->isVisible());
        act();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, dlg, [dlg] { dlg->done(99); });
    guard.start(10000);
    return show();
}

} // namespace

TEST(UInfo, ResultForEachWayOfClosing)
{
    struct Case {
        bool withNo;
        CloseWay way;
        int expected;
    };
    const Case cases[] = {
        {false, CloseWay::YesButton, 1},    {false, CloseWay::Escape, 0},
        {false, CloseWay::CloseControl, 0}, {false, CloseWay::CloseFromCode, 0},
        {true, CloseWay::YesButton, 1},     {true, CloseWay::NoButton, 0},
        {true, CloseWay::Escape, 0},        {true, CloseWay::CloseControl, 0},
        {true, CloseWay::CloseFromCode, 0},
    };
    for (const Case &c : cases) {
        UInfo dlg(c.withNo, "Yes", "No");
        EXPECT_EQ(dlg.findChild<QPushButton *>("btn_no")->isVisibleTo(&dlg), c.withNo);
        const int r = runModal(
            &dlg, [&] { return dlg.ushow("title", "text"); }, [&] { closeBy(&dlg, c.way); });
        EXPECT_EQ(r, c.expected) << name(c.way) << " withNo=" << c.withNo;
        EXPECT_EQ(dlg.windowTitle(), "title");
    }
}

TEST(UInfo, FormTextsAndImage)
{
    UInfo dlg;
    EXPECT_EQ(dlg.findChild<QPushButton *>("btn_yes")->text(), QStringLiteral("确定"));
    EXPECT_EQ(dlg.findChild<QPushButton *>("btn_no")->text(), QStringLiteral("取消"));
    EXPECT_EQ(dlg.layout()->objectName(), "vlyAll");
    QLabel *img = dlg.findChild<QLabel *>("lb_img");
    EXPECT_FALSE(img->isVisibleTo(&dlg));
    QPixmap pm(200, 100);
    pm.fill(Qt::red);
    dlg.set_img(pm, 80, 80);
    EXPECT_TRUE(img->isVisibleTo(&dlg));
    EXPECT_EQ(img->minimumSize(), QSize(80, 80));
    EXPECT_EQ(img->maximumSize(), QSize(80, 80));
    EXPECT_LE(img->pixmap(Qt::ReturnByValue).width(), 80);
}

// The button text must stand out from the button: on its own and under the programmer's
// window, whose sheet paints every push button white.
TEST(UInfo, ButtonTextIsLegible)
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QPushButton { background-color: white; }"));
    for (QWidget *parent : {static_cast<QWidget *>(nullptr), &window}) {
        UInfo dlg(false, QStringLiteral("Yes"), QStringLiteral("No"), parent);
        dlg.show();
        QPushButton *yes = dlg.findChild<QPushButton *>("btn_yes");
        const QImage img = yes->grab().toImage();
        int dark = 0, light = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const int v = qGray(img.pixel(x, y));
                dark += v < 96;
                light += v > 160;
            }
        SCOPED_TRACE(parent ? "under the window" : "on its own");
        EXPECT_GT(dark, 10);
        EXPECT_GT(light, 10);
        dlg.close();
    }
}

// The same size rules hold for both message dialogs.
template <typename D> void checkAutoResize()
{
    struct Case {
        const char *what;
        QString text;
    };
    const QString longLine = QString(400, QLatin1Char('W'));
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("line %1").arg(i);
    const Case cases[] = {
        {"short", QStringLiteral("ok")},
        {"too wide", longLine},
        {"too high", lines.join("<br>")},
    };
    for (const Case &c : cases) {
        D dlg;
        runModal(
            &dlg, [&] { return dlg.ushow("t", c.text); }, [&] { dlg.close(); });
        QLabel *msg = dlg.template findChild<QLabel *>("lb_msg");
        SCOPED_TRACE(c.what);
        // Fixed sizes: neither the label nor the dialog can be resized afterwards.
        EXPECT_EQ(msg->minimumSize(), msg->maximumSize());
        EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
        EXPECT_LE(msg->width(), 1000);
        EXPECT_LE(msg->height(), 300);
        EXPECT_LE(dlg.width(), 1000);
        EXPECT_LE(dlg.height(), 800);
        EXPECT_GE(dlg.width(), 300);
        EXPECT_GE(dlg.height(), 100);
        if (QString(c.what) == "short") {
            EXPECT_EQ(msg->width(), 310);
        } else if (QString(c.what) == "too wide") {
            EXPECT_EQ(msg->width(), 1000);
        } else {
            EXPECT_EQ(msg->height(), 300);
        }
    }
}

TEST(UInfo, AutoResizeLimits)
{
    checkAutoResize<UInfo>();
}

TEST(UCheckBoxMsg, AutoResizeLimits)
{
    checkAutoResize<UCheckBoxMsg>();
}

TEST(UCheckBoxMsg, BoxesKeepMapOrderAndReportStatesAfterCancel)
{
    const UCheckBoxDict dict = {
        {"zeta", Qt::Checked, "Z"},
        {"alpha", Qt::Unchecked, "A"},
        {"mid", Qt::Checked, "M"},
    };
    UCheckBoxMsg dlg(true, "Yes", "No", dict);
    auto *frame = dlg.findChild<QFrame *>("frameCB");
    ASSERT_NE(frame, nullptr);
    auto *vly = qobject_cast<QVBoxLayout *>(dlg.layout());
    ASSERT_NE(vly, nullptr);
    EXPECT_EQ(vly->indexOf(frame), 1);
    QStringList order;
    for (int i = 0; i < frame->layout()->count(); ++i)
        order << frame->layout()->itemAt(i)->widget()->objectName();
    EXPECT_EQ(order, QStringList({"zeta", "alpha", "mid"}));
    EXPECT_EQ(dlg.findChild<QCheckBox *>("alpha")->text(), "A");
    EXPECT_FALSE(dlg.findChild<QCheckBox *>("mid")->isTristate());

    const int r = runModal(
        &dlg, [&] { return dlg.ushow("t", "pick"); },
        [&] {
            dlg.findChild<QCheckBox *>("alpha")->click();
            dlg.findChild<QCheckBox *>("zeta")->click();
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
    EXPECT_EQ(r, 0);
    const UCheckBoxStates expected = {{"zeta", 0}, {"alpha", 2}, {"mid", 2}};
    EXPECT_EQ(dlg.getCheckBoxsState(), expected);

    // A click cycles two states only, never the partial one.
    auto *mid = dlg.findChild<QCheckBox *>("mid");
    mid->click();
    mid->click();
    EXPECT_EQ(mid->checkState(), Qt::Checked);
}

TEST(UCheckBoxMsg, EmptyMapBehavesLikeUInfo)
{
    UCheckBoxMsg dlg(false, "Yes");
    EXPECT_EQ(dlg.findChild<QFrame *>("frameCB"), nullptr);
    EXPECT_TRUE(dlg.getCheckBoxsState().isEmpty());
    EXPECT_FALSE(dlg.findChild<QPushButton *>("btn_no")->isVisibleTo(&dlg));
    const int r = runModal(
        &dlg, [&] { return dlg.ushow("t", "x"); }, [&] { closeBy(&dlg, CloseWay::YesButton); });
    EXPECT_EQ(r, 1);
}

TEST(UTextShow, FixedSizeScrollsAndResults)
{
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("history line %1").arg(i);
    for (CloseWay way : {CloseWay::YesButton, CloseWay::Escape, CloseWay::CloseControl}) {
        UTextShow dlg("OK");
        int maxScroll = -1;
        const int r = runModal(
            &dlg, [&] { return dlg.ushow("History", lines.join('\n')); },
            [&] {
                maxScroll =
                    dlg.findChild<QTextBrowser *>("tb_text_show")->verticalScrollBar()->maximum();
                closeBy(&dlg, way);
            });
        EXPECT_EQ(r, way == CloseWay::YesButton ? 1 : 0) << name(way);
        EXPECT_EQ(dlg.size(), QSize(600, 800));
        EXPECT_GT(maxScroll, 0);
        EXPECT_EQ(dlg.findChild<QPushButton *>("btn_yes")->text(), "OK");
    }
    // Rich text is told apart from plain text as the browser does.
    UTextShow rich;
    runModal(
        &rich, [&] { return rich.ushow("t", "<b>bold</b>"); }, [&] { rich.close(); });
    EXPECT_EQ(rich.findChild<QTextBrowser *>("tb_text_show")->toPlainText(), "bold");
}

namespace
{

// Replaces the label's timer source so expiry can be delivered by hand.
class ScriptedLabel : public TLabel
{
public:
    QVector<int> started; // intervals
    QVector<int> killed;  // ids
    int nextId = 100;

    void fire(int id)
    {
        QTimerEvent ev(id);
        QCoreApplication::sendEvent(this, &ev);
    }

protected:
    int start_utimer(int interval) override
    {
        started.append(interval);
        return ++nextId;
    }
    void kill_utimer(int id) override { killed.append(id); }
};

} // namespace

TEST(TLabel, TextClearsOneFullIntervalAfterTheLastCall)
{
    ScriptedLabel lb;
    lb.ushow_text("first", 500);
    ASSERT_EQ(lb.started, QVector<int>({500}));
    const int firstId = lb.timer_id();
    EXPECT_TRUE(lb.timer_running());

    lb.ushow_text("second", 500);
    EXPECT_EQ(lb.killed, QVector<int>({firstId}));
    EXPECT_EQ(lb.started, QVector<int>({500, 500}));
    const int secondId = lb.timer_id();
    EXPECT_NE(secondId, firstId);

    // The first timer's expiry (already stopped) must not clear the new text early.
    lb.fire(firstId);
    EXPECT_EQ(lb.text(), "second");
    EXPECT_TRUE(lb.timer_running());

    lb.fire(secondId);
    EXPECT_EQ(lb.text(), "");
    EXPECT_FALSE(lb.timer_running());
    EXPECT_EQ(lb.timer_id(), 0);
    EXPECT_EQ(lb.killed.last(), secondId);
}

TEST(TLabel, ZeroOrNegativeIntervalKeepsText)
{
    for (int interval : {0, -5}) {
        ScriptedLabel lb;
        lb.ushow_text("stay", 300);
        lb.ushow_text("keep", interval);
        EXPECT_TRUE(lb.started.size() == 1);
        EXPECT_FALSE(lb.timer_running());
        lb.fire(101);
        EXPECT_EQ(lb.text(), "keep");
    }
}

TEST(TLabel, OneTimerAtATime)
{
    ScriptedLabel lb;
    EXPECT_TRUE(lb.ustart_timer(50));
    EXPECT_FALSE(lb.ustart_timer(50));
    EXPECT_EQ(lb.started.size(), 1);
    lb.ukill_timer();
    EXPECT_FALSE(lb.timer_running());
    EXPECT_TRUE(lb.ustart_timer(50));
}

TEST(TLabel, RealTimerEventuallyClears)
{
    TLabel lb;
    lb.ushow_text("note", 1);
    QElapsedTimer t;
    t.start();
    while (!lb.text().isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(lb.text(), "");
    EXPECT_FALSE(lb.timer_running());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

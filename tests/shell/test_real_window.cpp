// The main window on a real X server (run by smoke_xvfb.py under Xvfb): every page is
// shown and drawn, in the language the stored settings choose.
#include "shell_fixture.h"

#include "production/ProductionPage.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace
{
int distinctColours(const QImage &img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            colours.insert(img.pixel(x, y));
    return colours.size();
}
} // namespace

class RealWindow : public ShellTest, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(RealWindow, TitleAndFivePages)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString lang = QString::fromLatin1(GetParam());
    QByteArray text = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
    text.replace("<Language name=\"\"", "<Language name=\"" + lang.toLatin1() + "\"");
    writeAll(settingFile(), text);

    // Without the simulated probe the installation's library file does not load, which a
    // box explains; it must not hold the test up.
    DialogCloser closer;
    McuProgrammer w;
    if (!qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty()) {
        EXPECT_TRUE(closer.seen.isEmpty());
    }
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Zelvo Config"));
    const QStringList titles =
        lang == QLatin1String("zh_cn")
            ? QStringList{"Flash 数据", "选项字节", "多核配置", "合并下载", "工具"}
            : QStringList{"Flash Data", "Option Bytes", "Multi-Cores", "Merge Download", "Tools"};
    QTabWidget *tabs = w.form()->tabWidgetProgram;
    ASSERT_EQ(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(tabs->tabText(i), titles[i]);
        tabs->setCurrentIndex(i);
        QTest::qWait(50);
        const QImage shot = w.screen()->grabWindow(w.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_GT(distinctColours(shot), 20) << "page " << i << " is drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RealWindow, ::testing::Values("en", "zh_cn"));

// The Production page is a window of the main window's, whose style sheet makes labels
// white for its dark pages: on the page's light background its texts must stay dark.
TEST_F(ShellTest, ProductionPageTextsAreReadableInTheRealWindow)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    DialogCloser closer;
    McuProgrammer w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    QAction *open = w.findChild<QAction *>(QStringLiteral("actionProduction"));
    ASSERT_TRUE(open);
    open->trigger();
    auto *page = w.findChild<ProductionPage *>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page, 10000));
    QTest::qWait(100);
    const QImage shot = page->screen()->grabWindow(page->winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    int checked = 0;
    for (QLabel *l : page->findChildren<QLabel *>()) {
        if (l->text().isEmpty() || !l->isVisible() || l->parentWidget() != page)
            continue;
        SCOPED_TRACE(l->text().toStdString());
        ++checked;
        const int text = qGray(l->palette().color(QPalette::WindowText).rgb());
        const int ground = qGray(page->palette().color(QPalette::Window).rgb());
        EXPECT_GT(std::abs(text - ground), 100);
        // On screen: the label's drawn text differs clearly from the background around it.
        const QRect r(l->mapTo(page, QPoint(0, 0)), l->size());
        const int back = qGray(shot.pixel(r.topLeft()));
        int most = 0;
        for (int y = r.top(); y <= r.bottom() && y < shot.height(); ++y)
            for (int x = r.left(); x <= r.right() && x < shot.width(); ++x)
                most = std::max(most, std::abs(qGray(shot.pixel(x, y)) - back));
        EXPECT_GT(most, 100);
    }
    EXPECT_GE(checked, 2) << "\"No job loaded\" and the counts";
    page->close();
}

int main(int argc, char **argv)
{
    return runShellTests(argc, argv);
}

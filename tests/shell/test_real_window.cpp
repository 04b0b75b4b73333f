// The main window on a real X server (run by smoke_xvfb.py under Xvfb): every page is
// shown and drawn, in the language the stored settings choose.
#include "shell_fixture.h"

#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QFile>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QTest>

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

int main(int argc, char **argv)
{
    return runShellTests(argc, argv);
}

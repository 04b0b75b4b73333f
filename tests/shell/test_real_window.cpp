// The main window on a real X server (run by smoke_xvfb.py under Xvfb): every page is
// shown and drawn, in the language the stored settings choose.
#include "shell_fixture.h"

#include "production/ProductionPage.h"
#include "ui_UsrSetting.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "zelvo_config.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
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
protected:
    // The window starts in this language: the shipped settings with it filled in.
    void saveLanguage(const QString &lang)
    {
        QByteArray text = readAll(QStringLiteral("zelvo_config/config/setting.xml"));
        text.replace("<Language name=\"\"", "<Language name=\"" + lang.toLatin1() + "\"");
        writeAll(settingFile(), text);
    }
};

TEST_P(RealWindow, TitleAndFivePages)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString lang = QString::fromLatin1(GetParam());
    saveLanguage(lang);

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

// Texts of buttons and labels that do not fit their widget (the style sheet's padding
// aside): "name: text" for each.
QStringList clippedTexts(QWidget *page)
{
    QStringList clipped;
    const auto check = [&](QWidget *w, const QString &text, int extraWidth) {
        if (!w->isVisible() || text.isEmpty() || text.contains(QLatin1Char('<')))
            return;
        const QFontMetrics fm(w->font());
        // A mnemonic's '&' is not drawn.
        QString shown = text;
        shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
        const QRect need = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, shown);
        if (need.width() + extraWidth > w->width() || fm.height() > w->height())
            clipped << QStringLiteral("%1: %2 (%3x%4 in %5x%6)")
                           .arg(w->objectName(), text)
                           .arg(need.width() + extraWidth)
                           .arg(fm.height())
                           .arg(w->width())
                           .arg(w->height());
    };
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        check(b, b->text(), 4);
        // A button its frame or the window cuts off (at the bottom, say) is not whole.
        if (b->isVisible() && !b->text().isEmpty() &&
            b->visibleRegion().boundingRect() != b->rect())
            clipped << QStringLiteral("%1: %2 cut to %3x%4 of %5x%6")
                           .arg(b->objectName(), b->text())
                           .arg(b->visibleRegion().boundingRect().width())
                           .arg(b->visibleRegion().boundingRect().height())
                           .arg(b->width())
                           .arg(b->height());
    }
    for (QLabel *l : page->findChildren<QLabel *>())
        if (!l->wordWrap() && l->pixmap(Qt::ReturnByValue).isNull())
            check(l, l->text(), 2 * l->frameWidth() + 2 * l->margin());
    return clipped;
}

// The share of pixels darker than `level` (0..255 luminance) in the image.
double darkShare(const QImage &img, int level)
{
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qGray(img.pixel(x, y)) < level;
    return img.isNull() ? 0.0 : double(dark) / (img.width() * img.height());
}

TEST_P(RealWindow, EveryButtonAndLabelShowsItsWholeText)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString lang = QString::fromLatin1(GetParam());
    saveLanguage(lang);
    DialogCloser closer;
    McuProgrammer w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    // The dual-core chip brings the Multi-Cores page.
    const int dual = w.cbbTargetMcuSel->findText(QStringLiteral("Zelvo32V103"));
    if (dual >= 0)
        w.cbbTargetMcuSel->setCurrentIndex(dual);
    QTabWidget *tabs = w.form()->tabWidgetProgram;
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabEnabled(i))
            continue;
        tabs->setCurrentIndex(i);
        QTest::qWait(50);
        QWidget *page = tabs->widget(i);
        const QStringList clipped = clippedTexts(page);
        EXPECT_TRUE(clipped.isEmpty()) << lang.toStdString() << " page " << i << ":\n  "
                                       << clipped.join(QStringLiteral("\n  ")).toStdString();
        const QString out = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
        if (!out.isEmpty())
            w.grab().save(QStringLiteral("%1/page%2_%3.png").arg(out).arg(i).arg(lang));
    }
    if (qEnvironmentVariable("ZELVO_SIMTOOL").isEmpty())
        return;
    ASSERT_GE(dual, 0);
    ASSERT_TRUE(tabs->isTabEnabled(2)) << "the Multi-Cores page of the dual-core chip";
    // Its field labels are names, not errors: no red behind them.
    tabs->setCurrentIndex(2);
    for (const char *name : {"lbSm2PubKey", "lbSm4Key", "lbFlashOffset", "lbRamOffset"}) {
        auto *label = w.findChild<QLabel *>(QLatin1String(name));
        if (!label || !label->isVisible())
            continue;
        const QImage img = label->grab().toImage();
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                red += c.red() > 180 && c.green() < 80 && c.blue() < 100;
            }
        EXPECT_LT(red, img.width() * img.height() / 10) << name;
    }
}

TEST_P(RealWindow, StageTextIsReadableAndEachJobStartsWithAnEmptyBar)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString lang = QString::fromLatin1(GetParam());
    saveLanguage(lang);
    DialogCloser closer;
    McuProgrammer w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 10000));
    w.showStageText(QStringLiteral("Erase"), 1146, 16384);
    auto *stage = w.findChild<QLabel *>(QStringLiteral("label_operationStage"));
    ASSERT_NE(stage, nullptr);
    QTest::qWait(50);
    EXPECT_EQ(stage->text(), lang == QLatin1String("zh_cn")
                                 ? QStringLiteral("擦除: 1146 / 16384 字节")
                                 : QStringLiteral("Erase: 1146 / 16384 bytes"));
    // Dark letters on the light status bar: some pixels of the text are near black.
    const QImage shot = stage->grab().toImage();
    EXPECT_GT(darkShare(shot, 100), 0.005) << "the stage text cannot be read";
    const QString out = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        w.statusBar()->grab().save(QStringLiteral("%1/stage_%2.png").arg(out, lang));

    // The last job left the bar full; the next one starts empty.
    w.form()->pB_read->setRange(0, 100);
    w.form()->pB_read->setValue(100);
    int atStart = -1;
    ASSERT_TRUE(w.runTargetOperation([&] { atStart = w.form()->pB_read->value(); }));
    EXPECT_EQ(atStart, 0);
}

TEST_P(RealWindow, SettingsShowTheCheckedChoiceAndCloseWithEscape)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    DialogCloser closer;
    McuProgrammer w;
    UsettingWindow *s = w.settingWindow();
    ASSERT_NE(s, nullptr);
    s->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s, 10000));
    QRadioButton *on = s->form()->rbUpdateCheckOnceAWeek;
    QRadioButton *off = s->form()->rbUpdateCheckAtStartup;
    on->setChecked(true);
    QTest::qWait(50);
    // The indicator is the left square of the button: a checked one has a dark dot.
    const auto indicator = [](QRadioButton *b) {
        const int side = qMin(b->height(), 20);
        return b->grab(QRect(0, (b->height() - side) / 2, side, side)).toImage();
    };
    const double checkedDark = darkShare(indicator(on), 80);
    const double uncheckedDark = darkShare(indicator(off), 80);
    EXPECT_GT(checkedDark, uncheckedDark + 0.03)
        << "checked " << checkedDark << ", unchecked " << uncheckedDark;
    const QString out = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (!out.isEmpty())
        s->grab().save(QStringLiteral("%1/settings.png").arg(out));

    s->activateWindow();
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !s->isVisible(); }, 5000)) << "Escape closes the window";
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

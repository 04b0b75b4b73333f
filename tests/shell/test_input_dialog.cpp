// The single-line input dialogs.
#include "shell_fixture.h"

#include "uinput_dialog/ULineEdit.h"
#include <QLabel>

#include <QLineEdit>
#include <QPushButton>

namespace
{
QLineEdit *edit(QDialog &d)
{
    return d.findChild<QLineEdit *>(QStringLiteral("le_in"));
}
QPushButton *button(QDialog &d, const char *name)
{
    return d.findChild<QPushButton *>(QString::fromLatin1(name));
}
QLabel *label(QDialog &d, const char *name)
{
    return d.findChild<QLabel *>(QString::fromLatin1(name));
}

// Runs the dialog; while it is open, types each text and presses the first button,
// then presses the second one when the dialog is still open.
template <typename Run> int runTyping(ULineEdit &dlg, const QStringList &texts, Run run)
{
    QTimer::singleShot(0, &dlg, [&dlg, texts] {
        for (const QString &t : texts) {
            if (!dlg.isVisible())
                return;
            edit(dlg)->setText(t);
            button(dlg, "btn_yes")->click();
        }
        if (dlg.isVisible())
            button(dlg, "btn_no")->click();
    });
    return run();
}
} // namespace

TEST(InputDialog, PatternMustMatchWhole)
{
    const struct {
        QStringList typed;
        int result;
        const char *input;
    } cases[] = {
        {{"2, 10"}, 1, "2, 10"},     {{"2,10"}, 1, "2,10"},
        {{"2,"}, 0, "2,"},           // stays open; the second button ends it
        {{"2,", "3, 4"}, 1, "3, 4"}, // corrected text is accepted
        {{"x2, 10"}, 0, "x2, 10"},
    };
    for (const auto &c : cases) {
        ULineEdit dlg(QIcon(), QStringLiteral("Title"), QStringLiteral("Two numbers"), QString(),
                      QStringLiteral("\\d+,\\s?\\d+"));
        EXPECT_EQ(runTyping(dlg, c.typed, [&] { return dlg.exec(); }), c.result) << c.input;
        EXPECT_EQ(dlg.getInput(), QString::fromLatin1(c.input));
    }
}

TEST(InputDialog, NoPatternAcceptsAnything)
{
    for (const QString &t : {QString(), QStringLiteral("anything at all")}) {
        ULineEdit dlg;
        EXPECT_EQ(runTyping(dlg, {t}, [&] { return dlg.exec(); }), 1);
        EXPECT_EQ(dlg.getInput(), t);
    }
    ULineEdit dlg;
    QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
    EXPECT_EQ(dlg.exec(), 0) << "closing gives 0";
}

TEST(InputDialog, FormAndPrompt)
{
    ULineEdit dlg(QIcon(), QStringLiteral("T"), QStringLiteral("Prompt"), QStringLiteral("init"),
                  QString(), QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("tip"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("T"));
    EXPECT_EQ(button(dlg, "btn_yes")->text(), QStringLiteral("OK"));
    EXPECT_EQ(button(dlg, "btn_no")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dlg.getInput(), QStringLiteral("init"));
    EXPECT_EQ(edit(dlg)->toolTip(), QStringLiteral("tip"));
    EXPECT_TRUE(label(dlg, "lb_img")->isHidden());
    EXPECT_EQ(
        label(dlg, "lb_msg")->text(),
        QStringLiteral("<html><head/><body><p style='line-height:20px'>Prompt</p></body></html>"));
    // Fitted and fixed: the prompt is the dialog's minimum width less 10.
    EXPECT_EQ(label(dlg, "lb_msg")->width(), 310);
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    ULineEdit defaults;
    EXPECT_EQ(button(defaults, "btn_yes")->text(), QStringLiteral("确定"));
    EXPECT_EQ(button(defaults, "btn_no")->text(), QStringLiteral("取消"));
}

TEST(InputDialog, DoubleInRange)
{
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {{"4.20", true}, {"4.2", false}, {"4.3", true},   {"4.35", true},
                 {"5", true},    {"4", false},   {"4.19", false}, {"007", false}};
    for (const auto &c : cases) {
        ULineEditDouble dlg;
        const int r = runTyping(dlg, {QString::fromLatin1(c.text)}, [&] {
            return dlg.getDoubleGreaterThan(4.2, 2, QStringLiteral("p"));
        });
        EXPECT_EQ(r == 1, c.accepted) << c.text;
        if (c.accepted)
            EXPECT_DOUBLE_EQ(dlg.inputValue(), QString::fromLatin1(c.text).toDouble());
        else
            EXPECT_EQ(dlg.inputValue(), 0.0);
    }
    ULineEditDouble range;
    EXPECT_EQ(runTyping(range, {QStringLiteral("192"), QStringLiteral("191")},
                        [&] { return range.getDoubleInRange(0, 191, 0); }),
              1);
    EXPECT_EQ(range.inputValue(), 191.0);
    ULineEditDouble less;
    QTimer::singleShot(0, &less, [&less] {
        EXPECT_EQ(edit(less)->text(), QStringLiteral("-2.5")) << "default value shown";
        button(less, "btn_yes")->click();
    });
    EXPECT_EQ(less.getDoubleLessThan(0, 1, QStringLiteral("p"), -2.5), 1);
    EXPECT_EQ(less.inputValue(), -2.5);
}

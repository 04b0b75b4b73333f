// The main window's MCC commands and the continuous test, against stand-in hosts and the
// real multi-core editor with the maker's description.
#include "mcc_vessa/mcc_vessa.h"
#include "ramrun/ContinuousTest.h"
#include "ramrun/MccTransfer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ramrun::ContinuousTest;
using ramrun::MccTransfer;

namespace
{

constexpr quint32 kMcc = 0x1FFFF000;

QString description()
{
    return QString::fromLocal8Bit(qgetenv("ZELVO_SOURCE_DIR")) +
           "/data/zelvo_config/config/xml/zelvo32v103.xml";
}

quint32 word(const QByteArray &b, int off)
{
    quint32 w = 0;
    for (int i = 0; i < 4; ++i)
        w |= quint32(quint8(b[off + i])) << (8 * i);
    return w;
}

void putWord(QByteArray &b, int off, quint32 w)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = char((w >> (8 * i)) & 0xFF);
}

struct FakeMccHost : ramrun::MccHost {
    QByteArray area = QByteArray(0x100, char(0xFF));
    int rdp = 0;
    bool tabEnabled = true;
    bool readFails = false;
    int downloadResult = 1;
    QString saveAnswer, openAnswer, remembered;
    QString lastDialogDir, lastDialogTitle, lastFilter;
    int reads = 0, hints = 0, downloads = 0;
    QByteArray downloaded;
    quint32 downloadAddr = 0;
    QStringList msgs, errs;

    QPair<bool, QByteArray> readMemory(quint32 addr, int count) override
    {
        ++reads;
        if (readFails || addr != kMcc || count != area.size())
            return {false, QByteArray()};
        return {true, area};
    }
    int isMcuReadProtected() override { return rdp; }
    void showReadProtectionHint() override { ++hints; }
    int downloadBytes(const QByteArray &bytes, quint32 addr) override
    {
        ++downloads;
        downloaded = bytes;
        downloadAddr = addr;
        if (downloadResult == 1)
            area = bytes;
        return downloadResult;
    }
    bool mccTabEnabled() const override { return tabEnabled; }
    QString getSaveFileName(const QString &t, const QString &d, const QString &f) override
    {
        lastDialogTitle = t;
        lastDialogDir = d;
        lastFilter = f;
        return saveAnswer;
    }
    QString getOpenFileName(const QString &t, const QString &d, const QString &f) override
    {
        lastDialogTitle = t;
        lastDialogDir = d;
        lastFilter = f;
        return openAnswer;
    }
    QString mccParameterFilePath() const override { return remembered; }
    void changeMccParsFilePath(const QString &p) override { remembered = p; }
    void msg(const QString &t) override { msgs << t; }
    void err(const QString &t) override { errs << t; }
};

class MccTest : public ::testing::Test
{
protected:
    Mcc_Vessa editor;
    FakeMccHost host;
    MccTransfer mcc{editor, host};
    QTemporaryDir tmp;

    void SetUp() override { ASSERT_TRUE(editor.initMccFieldsAccordingToXmlSoup(description())); }
    QCheckBox *box(const char *name) { return editor.findChild<QCheckBox *>(name); }
    QLineEdit *edit(const char *name) { return editor.findChild<QLineEdit *>(name); }
};

} // namespace

TEST_F(MccTest, ReadShowsTheChipsAreaInTheEditor)
{
    const QByteArray sm4 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    host.area.replace(0x40, 16, sm4);
    putWord(host.area, 0x58, 0xFFFFFFA5); // RISC-V security option on
    putWord(host.area, 0x60, 0xFFFFFFFE); // cache off for block 0 only
    putWord(host.area, 0x94, 0xFFFF1FFF); // user ID of block 1 = 0x1f
    ASSERT_EQ(mcc.disMccBytesUi(), 1);
    EXPECT_EQ(host.msgs, QStringList{"MCC update completed!"});
    EXPECT_EQ(edit("leSm4Key")->text().toLower(), "0x00112233445566778899aabbccddeeff");
    EXPECT_TRUE(box("chkRiscvSecOpt")->isChecked());
    EXPECT_FALSE(box("chk_FLASH_Cache_0")->isChecked());
    EXPECT_TRUE(box("chk_FLASH_Cache_1")->isChecked());
    EXPECT_EQ(edit("le_FLASH_ID_1")->text().toLower(), "0x1f");
}

TEST_F(MccTest, ReadRefusals)
{
    host.rdp = 1;
    EXPECT_EQ(mcc.disMccBytesUi(), -1);
    EXPECT_EQ(host.errs, QStringList{"Mcc: Current device enabled read protection, can not "
                                     "read data in mcc area!"});
    EXPECT_EQ(host.reads, 0);

    host.rdp = 0;
    host.errs.clear();
    host.readFails = true;
    EXPECT_EQ(mcc.disMccBytesUi(), -1);
    EXPECT_EQ(host.errs, QStringList{"Mcc: Failed to read the data of Mcc area!"});
    EXPECT_TRUE(host.msgs.isEmpty());
}

TEST_F(MccTest, ProgramWritesTheControlsOverTheChipsCurrentArea)
{
    putWord(host.area, 0x5C, 0x12345678); // covered by no field: must survive
    edit("leSm4Key")->setText("0x000102030405060708090A0B0C0D0E0F");
    box("chkRiscvSecOpt")->setChecked(true);
    box("chk_FLASH_Cache_3")->setChecked(false);
    edit("le_FLASH_ID_3")->setText("0x1f");

    ASSERT_EQ(mcc.programMcc(), 1);
    EXPECT_TRUE(host.errs.isEmpty()) << host.errs.join('\n').toStdString();
    EXPECT_EQ(host.msgs, QStringList{"Mcc: Write multi-core configuration successfully!"});
    EXPECT_EQ(host.downloadAddr, kMcc);
    const QByteArray &b = host.downloaded;
    ASSERT_EQ(b.size(), 0x100);
    EXPECT_EQ(b.mid(0x40, 16), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ(word(b, 0x58) & 0xFF, 0xA5u);
    EXPECT_EQ(word(b, 0x5C), 0x12345678u);
    EXPECT_EQ(word(b, 0x60), 0xFFFFFFF7u);
    EXPECT_EQ((word(b, 0x94) >> 24) & 0xFF, 0x1Fu);

    // Read back into a page that shows other values.
    box("chkRiscvSecOpt")->setChecked(false);
    edit("le_FLASH_ID_3")->setText("0x0");
    ASSERT_EQ(mcc.disMccBytesUi(), 1);
    EXPECT_TRUE(box("chkRiscvSecOpt")->isChecked());
    EXPECT_EQ(edit("le_FLASH_ID_3")->text().toLower(), "0x1f");
    EXPECT_FALSE(box("chk_FLASH_Cache_3")->isChecked());
}

TEST_F(MccTest, ProgramRefusalsAndFailedDownload)
{
    host.rdp = 1;
    EXPECT_EQ(mcc.programMcc(), -1);
    EXPECT_EQ(host.hints, 1);
    EXPECT_EQ(host.downloads, 0);

    host.rdp = 0;
    edit("le_FLASH_ID_0")->setText("zz");
    EXPECT_EQ(mcc.programMcc(), -1);
    EXPECT_EQ(host.errs.last(), "Failed to convert MCC configuration into corresponding data!");
    EXPECT_EQ(host.downloads, 0);

    edit("le_FLASH_ID_0")->setText("0x5");
    host.downloadResult = 0;
    EXPECT_EQ(mcc.programMcc(), -1); // a failed write is a failed command
    EXPECT_EQ(host.errs.last(), "Failed to write multi-core configuration!");
    EXPECT_FALSE(host.msgs.contains("Mcc: Write multi-core configuration successfully!"));
}

TEST_F(MccTest, SaveAndLoadParametersFiles)
{
    host.remembered = tmp.filePath("old/params.bin");
    const QString path = tmp.filePath("params.bin");
    host.saveAnswer = path;
    edit("leSm4Key")->setText("000102030405060708090a0b0c0d0e0f"); // without 0x
    edit("le_FLASH_ID_2")->setText("0x42");
    mcc.saveCurrentmccParameters();
    EXPECT_EQ(host.lastDialogTitle, "Save Mcc Parameters");
    EXPECT_EQ(host.lastDialogDir, tmp.filePath("old"));
    EXPECT_EQ(host.lastFilter, "bin file (*.bin)");
    EXPECT_EQ(host.msgs.last(), "MCC parameters saved successfully.");
    EXPECT_EQ(host.remembered, path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    ASSERT_EQ(saved.size(), 0x100);
    EXPECT_EQ(saved.mid(0x40, 16), QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    EXPECT_EQ((word(saved, 0x94) >> 16) & 0xFF, 0x42u);

    // Loading puts the file on the page and leaves the remembered path alone.
    edit("le_FLASH_ID_2")->setText("0x0");
    edit("leSm4Key")->setText("");
    host.remembered = tmp.filePath("elsewhere/x.bin");
    host.openAnswer = path;
    mcc.loadMccParameters();
    EXPECT_EQ(host.lastDialogTitle, "Load Mcc Parameters");
    EXPECT_EQ(host.lastDialogDir, tmp.filePath("elsewhere"));
    EXPECT_EQ(edit("le_FLASH_ID_2")->text().toLower(), "0x42");
    EXPECT_EQ(edit("leSm4Key")->text().toLower(), "0x000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(host.remembered, tmp.filePath("elsewhere/x.bin"));
    EXPECT_EQ(host.downloads, 0);

    // A file one byte short changes nothing.
    const QString shortPath = tmp.filePath("short.bin");
    QFile s(shortPath);
    ASSERT_TRUE(s.open(QIODevice::WriteOnly));
    s.write(saved.left(0xFF));
    s.close();
    edit("le_FLASH_ID_2")->setText("0x7");
    host.openAnswer = shortPath;
    mcc.loadMccParameters();
    EXPECT_EQ(edit("le_FLASH_ID_2")->text(), "0x7");
}

TEST_F(MccTest, SaveRefusalsAndFileErrors)
{
    host.tabEnabled = false;
    mcc.saveCurrentmccParameters();
    EXPECT_EQ(host.errs, QStringList{"The current MCU does not have an MCC module!"});
    EXPECT_TRUE(host.lastDialogTitle.isEmpty());

    host.tabEnabled = true;
    host.errs.clear();
    host.saveAnswer.clear(); // cancelled
    mcc.saveCurrentmccParameters();
    EXPECT_TRUE(host.errs.isEmpty());
    EXPECT_TRUE(host.remembered.isEmpty());

    host.saveAnswer = tmp.filePath("no/such/folder/p.bin");
    mcc.saveCurrentmccParameters();
    ASSERT_EQ(host.errs.size(), 1);
    EXPECT_FALSE(host.errs[0].isEmpty());
    EXPECT_TRUE(host.msgs.isEmpty());

    host.errs.clear();
    host.openAnswer = tmp.filePath("missing.bin");
    mcc.loadMccParameters();
    ASSERT_EQ(host.errs.size(), 1);
}

TEST(MccNoArea, ChipWithoutMccAreaIsRefused)
{
    Mcc_Vessa editor;
    FakeMccHost host;
    MccTransfer mcc(editor, host);
    EXPECT_EQ(mcc.readMccContents().first, -1);
    EXPECT_EQ(mcc.programMcc(), -1);
    EXPECT_EQ(host.reads, 0);
    EXPECT_EQ(host.downloads, 0);
    EXPECT_EQ(host.errs.last(), "The current MCU does not have an MCC module!");
}

// ---- continuous test ------------------------------------------------------------------

namespace
{

struct FakeTestHost : ramrun::ContinuousTestHost {
    bool isConnected = true, empty = false;
    std::optional<QString> answer = QStringLiteral("2, 10");
    int failOnRun = -1; // 1-based run that fails
    int runs = 0;
    bool actionsEnabled = true;
    std::vector<bool> actionSwitch;
    std::vector<int> delays;
    QStringList msgs, errs;
    QString title, prompt, def, pattern, yes, cancel;
    bool actionsOffWhileRunning = true;

    bool connected() override { return isConnected; }
    bool browserEmpty() override { return empty; }
    std::optional<QString> askText(const QString &t, const QString &p, const QString &d,
                                   const QString &pat, const QString &y, const QString &c) override
    {
        title = t;
        prompt = p;
        def = d;
        pattern = pat;
        yes = y;
        cancel = c;
        return answer;
    }
    int programOnce() override
    {
        actionsOffWhileRunning &= !actionsEnabled;
        ++runs;
        return runs == failOnRun ? -1 : 1;
    }
    void setDebugActionsEnabled(bool e) override
    {
        actionsEnabled = e;
        actionSwitch.push_back(e);
    }
    void delayMs(int ms) override { delays.push_back(ms); }
    void msg(const QString &t) override { msgs << t; }
    void err(const QString &t) override { errs << t; }
    int stopAfterRun = -1;
    bool stopRequested() override { return stopAfterRun >= 0 && runs >= stopAfterRun; }
};

} // namespace

TEST(ContinuousTest, AskedCountStopsAfterThatManyRuns)
{
    FakeTestHost h;
    h.answer = QStringLiteral("3, 25");
    ContinuousTest t(h);
    EXPECT_EQ(t.continuous_op_test(), 3);
    EXPECT_EQ(h.runs, 3);
    EXPECT_EQ(h.msgs,
              (QStringList{"Successive programming times: 1.", "Successive programming times: 2.",
                           "Successive programming times: 3."}));
    EXPECT_EQ(h.delays, (std::vector<int>{25, 25})); // no pause after the last run
    EXPECT_TRUE(h.actionsOffWhileRunning);
    EXPECT_EQ(h.actionSwitch, (std::vector<bool>{false, true}));
    EXPECT_EQ(h.title, "Continuous programming test");
    EXPECT_EQ(h.prompt, "Please enter the number of programming times to be tested<br>and the "
                        "interval(ms) between two tests in decimal<br>and separate them with "
                        "\",\".");
    EXPECT_EQ(h.def, "2, 10");
    EXPECT_EQ(h.pattern, "\\d+,\\s?\\d+");
    EXPECT_EQ(h.yes, "Yes");
    EXPECT_EQ(h.cancel, "Cancel");
}

TEST(ContinuousTest, ZeroRunsMeansUntilARunFailsWithoutPause)
{
    FakeTestHost h;
    h.answer = QStringLiteral("0, 0");
    h.failOnRun = 57;
    ContinuousTest t(h);
    EXPECT_EQ(t.continuous_op_test(), 56);
    EXPECT_EQ(h.runs, 57);
    EXPECT_TRUE(h.delays.empty());
    EXPECT_EQ(h.msgs.last(), "Successive programming times: 56.");
    EXPECT_TRUE(h.actionsEnabled);
}

TEST(ContinuousTest, RefusalsAndEmptyBrowser)
{
    FakeTestHost off;
    off.isConnected = false;
    EXPECT_EQ(ContinuousTest(off).continuous_op_test(), 0);
    EXPECT_EQ(off.errs, QStringList{"Please connect the target first!"});
    EXPECT_TRUE(off.title.isEmpty());

    FakeTestHost cancelled;
    cancelled.answer.reset();
    EXPECT_EQ(ContinuousTest(cancelled).continuous_op_test(), 0);
    EXPECT_EQ(cancelled.runs, 0);
    EXPECT_TRUE(cancelled.actionSwitch.empty());

    // No browser data: reported, and the test still runs (option pages need none).
    FakeTestHost empty;
    empty.empty = true;
    empty.answer = QStringLiteral("1,0");
    EXPECT_EQ(ContinuousTest(empty).continuous_op_test(), 1);
    EXPECT_EQ(empty.errs, QStringList{"Please load firmware first!"});
}

TEST(ContinuousTest, AnswerParsing)
{
    struct Case {
        const char *text;
        bool ok;
        qint64 runs, interval;
    } cases[] = {
        {"2, 10", true, 2, 10},   {"0,0", true, 0, 0},    {" 12 ,  300 ", true, 12, 300},
        {"5", false, 0, 0},       {"1,2,3", false, 0, 0}, {"a,1", false, 0, 0},
        {"1,", false, 0, 0},      {"-1,5", false, 0, 0},  {"1,99999999999", false, 0, 0},
        {"010, 08", true, 10, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = ContinuousTest::parseAnswer(QString::fromLatin1(c.text));
        ASSERT_EQ(p.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(p->runs, c.runs);
            EXPECT_EQ(p->intervalMs, c.interval);
        }
    }
}

TEST(ContinuousTest, LongPausesGoInStepsAndClosingTheWindowEndsTheTest)
{
    FakeTestHost h;
    h.answer = QStringLiteral("0, 250");
    h.stopAfterRun = 2;
    EXPECT_EQ(ContinuousTest(h).continuous_op_test(), 2);
    EXPECT_EQ(h.delays, (std::vector<int>{100, 100, 50}));
    EXPECT_TRUE(h.actionsEnabled);
}

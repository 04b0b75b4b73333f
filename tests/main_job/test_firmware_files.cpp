// Firmware files in the main window: open (dialog, history, cache), the bank range check
// of HEX files, CRC messages, save as BIN or HEX, the data generator, history and merge.
#include "main_job_fixture.h"

#include "Segger/crc32_calc.h"
#include "cbinop/cbin_op.h"
#include "cbinop/hex386v.h"
#include "usr_def.h"

#include <QCheckBox>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace
{
QByteArray pattern(int n, int seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

QString crcOf(const QByteArray &b)
{
    return cbin_op::u32_to_hex_str(CRC32_Calc(b, size_t(b.size()), 0, 0xEDB88320u), 1);
}
} // namespace

class FirmwareFiles : public MainJobOnMainFlash
{
protected:
    QString file(const QString &name) const { return m_home.path() + QStringLiteral("/") + name; }
    QString writeHex(const QString &name, const QByteArray &data, quint32 addr)
    {
        const QString p = file(name);
        EXPECT_TRUE(hex386v::saveHex386File(p, data, addr));
        return p;
    }
    QString writeBin(const QString &name, const QByteArray &data)
    {
        const QString p = file(name);
        writeAll(p, data);
        return p;
    }
    QByteArray shown() const { return w->dataBrowser()->toBinData().second; }
    QStringList historyMenu() const
    {
        QStringList l;
        for (QAction *a : ui()->menu_file_firmwareLoadHistory_2->actions())
            if (a != ui()->actionclearFirmwareLoadHistory_C && !a->isSeparator())
                l << a->text();
        return l;
    }
    QStringList historyFile() const
    {
        const QString t = QString::fromUtf8(readAll(usr_def::firmwareLoadPaths_main()));
        return t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
    }
    void setSlot(int n, bool checked, const QString &path, const QString &addr)
    {
        w->findChild<QCheckBox *>(QStringLiteral("chkMergeFile%1").arg(n))->setChecked(checked);
        w->findChild<QLineEdit *>(QStringLiteral("leMergeFilePath%1").arg(n))->setText(path);
        w->findChild<QLineEdit *>(QStringLiteral("leMergeOffset%1").arg(n))->setText(addr);
    }
    QByteArray mergedBytes()
    {
        const QPair<int, QString> r = w->merge_files();
        if (r.first != 1)
            return QByteArray("failed");
        return cbin_op::hex_pure_str_to_bin(r.second).second;
    }
};

TEST_F(FirmwareFiles, OpenHexAndBinWithTheirChecksums)
{
    REQUIRE_SIM();
    const QByteArray data = pattern(0x300, 1);
    const QString hex = writeHex(QStringLiteral("fw.hex"), data, 0x08000100);
    openAnswer = hex;
    ui()->l2_action_file_open->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Load firmware")});
    EXPECT_EQ(shown(), data);
    EXPECT_EQ(w->dataBrowser()->startDisAddr(), 0x08000100u);
    EXPECT_EQ(w->debuger_file_path, hex);
    EXPECT_TRUE(logHas(QStringLiteral("Load %1 successfully.").arg(hex)));
    EXPECT_TRUE(logHas(QStringLiteral("CRC of data = 0x%1, CRC of file = 0x%2")
                           .arg(crcOf(data), crcOf(readAll(hex)))));

    // A binary file goes to the bank's start address; both checksums are the data's.
    const QByteArray bin = pattern(0x123, 2);
    EXPECT_TRUE(w->open_spec_file(writeBin(QStringLiteral("fw.bin"), bin)));
    EXPECT_EQ(shown(), bin);
    EXPECT_EQ(w->dataBrowser()->startDisAddr(), 0x08000000u);
    EXPECT_TRUE(logHas(QStringLiteral("CRC of data = 0x%1, CRC of file = 0x%1").arg(crcOf(bin))));

    // A dropped file takes the same way.
    EXPECT_FALSE(w->open_spec_file(file(QStringLiteral("missing.bin"))));
}

TEST_F(FirmwareFiles, FormatsAreKnownByContentWhateverTheExtension)
{
    REQUIRE_SIM();
    const QByteArray a = pattern(0x40, 3);
    const QString upper = writeHex(QStringLiteral("FW.HEX"), a, 0x08000000);
    clearLog();
    EXPECT_TRUE(w->open_spec_file(upper));
    EXPECT_EQ(shown(), a);

    // S-records made by srec_cat, under a name that says nothing.
    const QString srec = file(QStringLiteral("fw.firmware"));
    if (!QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty()) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("srec_cat"),
                                    {upper, QStringLiteral("-intel"), QStringLiteral("-o"), srec,
                                     QStringLiteral("-motorola")}),
                  0);
        EXPECT_TRUE(w->open_spec_file(srec));
        EXPECT_EQ(shown(), a);
        EXPECT_EQ(w->dataBrowser()->startDisAddr(), 0x08000000u);
    }

    // Neither the content nor the name tells.
    clearLog();
    EXPECT_FALSE(w->open_spec_file(writeBin(QStringLiteral("notes.txt"), "just text")));
    EXPECT_TRUE(
        logHas(QStringLiteral("Format error! Please open an ELF, S-record, hex or bin file!")));

    openAnswer = upper;
    setSlot(1, false, QString(), QString());
    ui()->btnMergeDownloadLoadfile1->click();
    EXPECT_EQ(ui()->leMergeFilePath1->text(), upper);
    EXPECT_EQ(ui()->leMergeOffset1->text(), QStringLiteral("0X8000000"));

    const QByteArray b = pattern(0x10, 4);
    setSlot(1, true, upper, QStringLiteral("0x08000000"));
    setSlot(2, true, writeBin(QStringLiteral("b.bin"), b), QStringLiteral("0x08000040"));
    EXPECT_EQ(mergedBytes(), a + b);
}

TEST_F(FirmwareFiles, HexFilesMustFitTheSelectedBank)
{
    REQUIRE_SIM();
    const QString fits = writeHex(QStringLiteral("fits.hex"), pattern(0x4000, 5), 0x08000000);
    EXPECT_TRUE(w->open_spec_file(fits));
    EXPECT_TRUE(w->checkHexByAddr(fits, w->flashLimitAddrStart, w->flashLimitAddrEnd));

    const QString over = writeHex(QStringLiteral("over.hex"), pattern(0x4001, 5), 0x08000000);
    clearLog();
    w->dataBrowser()->clearDisContent();
    EXPECT_FALSE(w->open_spec_file(over));
    EXPECT_TRUE(logHas(QStringLiteral(
        "The start and end addresses of the data in the hex file are incorrect. The allowed "
        "address range is [0x08000000, 0x08004000],but the actual data address range is "
        "[0x08000000, 0x08004001]!")))
        << log().toStdString();
    EXPECT_TRUE(w->dataBrowser()->toPlainText().isEmpty()) << "the browser keeps its contents";

    // The merge page's Load and the merge itself refuse it too.
    openAnswer = over;
    ui()->btnMergeDownloadLoadfile3->click();
    EXPECT_TRUE(ui()->leMergeFilePath3->text().isEmpty());

    // An unreadable or malformed file is no file in range.
    const QString broken = writeBin(QStringLiteral("broken.hex"), ":10000000ZZ\n");
    clearLog();
    EXPECT_FALSE(w->open_spec_file(broken));
    EXPECT_TRUE(logHas(QStringLiteral("[ err ]")));

    // The option-byte bank is another range.
    selectBank(QStringLiteral("optbytes"));
    EXPECT_FALSE(w->open_spec_file(fits));
}

TEST_F(FirmwareFiles, MergeLoadFillsTheSlot)
{
    REQUIRE_SIM();
    openAnswer = writeHex(QStringLiteral("m.hex"), pattern(0x80, 6), 0x08000400);
    ui()->chkMergeFile4->setChecked(false);
    ui()->btnMergeDownloadLoadfile4->click();
    EXPECT_EQ(ui()->leMergeOffset4->text(), QStringLiteral("0X8000400"));
    EXPECT_EQ(ui()->leMergeFilePath4->text(), openAnswer);
    EXPECT_TRUE(ui()->chkMergeFile4->isChecked());
    EXPECT_TRUE(logHas(QStringLiteral("The hex file is loaded successfully and the data length "
                                      "(after converting to bin format) is 128 bytes")));

    openAnswer = writeBin(QStringLiteral("m.bin"), pattern(0x21, 6));
    ui()->leMergeOffset5->setText(QStringLiteral("0x1234"));
    ui()->btnMergeDownloadLoadfile5->click();
    EXPECT_EQ(ui()->leMergeOffset5->text(), QStringLiteral("0x1234")) << "address unchanged";
    EXPECT_TRUE(logHas(
        QStringLiteral("The bin file is loaded successfully and the data length is 33 bytes.")));

    // Cancelled: nothing changes.
    openAnswer.clear();
    ui()->btnMergeDownloadLoadfile5->click();
    EXPECT_EQ(ui()->leMergeFilePath5->text(), writeBin(QStringLiteral("m.bin"), pattern(0x21, 6)));
}

TEST_F(FirmwareFiles, MergeSpacingOrderAndSlots)
{
    REQUIRE_SIM();
    const QByteArray f1 = pattern(0x100, 7), f2 = pattern(0x30, 8), f3 = pattern(0x10, 9);
    const QString p1 = writeBin(QStringLiteral("1.bin"), f1);
    const QString p2 = writeHex(QStringLiteral("2.hex"), f2, 0x08009000); // own address ignored
    const QString p3 = writeBin(QStringLiteral("3.bin"), f3);
    selectBank(QStringLiteral("Main Flash"));
    // The HEX file must lie in the bank: place it there.
    const QString p2in = writeHex(QStringLiteral("2in.hex"), f2, 0x08002000);
    Q_UNUSED(p2)

    setSlot(1, true, p1, QStringLiteral("0x08000000"));
    setSlot(2, true, p2in, QStringLiteral("0x08000200"));
    setSlot(3, false, QString(), QString());
    EXPECT_EQ(mergedBytes(), f1 + QByteArray(0x100, char(0xFF)) + f2);

    setSlot(2, true, p2in, QStringLiteral("0x08000100"));
    EXPECT_EQ(mergedBytes(), f1 + f2);

    clearLog();
    setSlot(2, true, p2in, QStringLiteral("0x080000FF"));
    EXPECT_EQ(mergedBytes(), QByteArray("failed"));
    EXPECT_TRUE(logHas(QStringLiteral(
        "The start address of firmware 2 is less than the end address of firmware 1!")));

    // Slot 3 unchecked: slot 4 is not taken, however it is filled.
    setSlot(2, true, p2in, QStringLiteral("0x08000100"));
    setSlot(3, false, p3, QStringLiteral("0x08000300"));
    setSlot(4, true, p3, QStringLiteral("0x08000400"));
    EXPECT_EQ(mergedBytes(), f1 + f2);
    setSlot(3, true, p3, QStringLiteral("0x08000130"));
    EXPECT_EQ(mergedBytes(), f1 + f2 + f3 + QByteArray(0x400 - 0x140, char(0xFF)) + f3);
    clearLog();
    setSlot(4, true, p3, QStringLiteral("0x08000139"));
    EXPECT_EQ(mergedBytes(), QByteArray("failed"));
    EXPECT_TRUE(logHas(QStringLiteral(
        "The start address of firmware 4 is less than the end address of firmware 3!")));
    setSlot(4, false, QString(), QString());

    // Refusals of the first two slots, in their order.
    const struct {
        bool c1, c2;
        QString path1, addr1, path2, addr2, message;
    } refusals[] = {
        {false, true, p1, "0x08000000", p2in, "0x08000200",
         "Please load the firmware in the order of starting address from small to large, and "
         "fill in the corresponding starting address!"},
        {true, false, p1, "0x08000000", p2in, "0x08000200", "Please load at least two firmware!"},
        {true, true, "", "0x08000000", p2in, "0x08000200", "The firmware 1 path cannot be NULL!"},
        {true, true, file("none.bin"), "0x08000000", p2in, "0x08000200",
         "The firmware 1 does not exist!"},
        {true, true, p1, "0x", p2in, "0x08000200", "Please enter the start address of firmware 1!"},
        {true, true, p1, "0x08000000", "", "0x08000200", "The firmware 2 path cannot be NULL!"},
        {true, true, p1, "0x08000000", file("none.bin"), "0x08000200",
         "The firmware 2 does not exist!"},
        {true, true, p1, "0x08000000", p2in, "", "Please enter the start address of firmware 2!"},
    };
    setSlot(3, false, QString(), QString());
    for (const auto &r : refusals) {
        setSlot(1, r.c1, r.path1, r.addr1);
        setSlot(2, r.c2, r.path2, r.addr2);
        clearLog();
        EXPECT_EQ(w->merge_files().first, -1) << r.message.toStdString();
        EXPECT_TRUE(logHas(r.message)) << r.message.toStdString() << "\n" << log().toStdString();
    }
}

TEST_F(FirmwareFiles, MergeAndSaveAsBinAndHex)
{
    REQUIRE_SIM();
    const QByteArray f1 = pattern(0x20, 10), f2 = pattern(0x20, 11);
    setSlot(1, true, writeBin(QStringLiteral("a.bin"), f1), QStringLiteral("0x08001000"));
    setSlot(2, true, writeBin(QStringLiteral("b.bin"), f2), QStringLiteral("0x08001040"));
    const QByteArray expect = f1 + QByteArray(0x20, char(0xFF)) + f2;

    saveAnswer = {file(QStringLiteral("merged.bin")), QStringLiteral("bin file (*.bin)")};
    ui()->pushButton_mergeAndSave->click();
    EXPECT_EQ(readAll(saveAnswer.first), expect);
    EXPECT_TRUE(logHas(QStringLiteral("%1 saved successfully!").arg(saveAnswer.first)));

    saveAnswer = {file(QStringLiteral("merged.hex")), QStringLiteral("hex file (*.hex)")};
    ui()->pushButton_mergeAndSave->click();
    const auto parsed = hex386v::hex386file_prase(saveAnswer.first);
    ASSERT_EQ(parsed.first, 1);
    EXPECT_EQ(parsed.second.start_addr, 0x08001000u);
    EXPECT_EQ(parsed.second.content, expect);
}

TEST_F(FirmwareFiles, SaveWhatTheBrowserShows)
{
    REQUIRE_SIM();
    const QByteArray data = pattern(0x101, 12);
    w->dataBrowser()->disBinDatas(data, data.size(), 0x08000800);
    saveAnswer = {file(QStringLiteral("out.bin")), QStringLiteral("bin file (*.bin)")};
    ui()->l2_action_file_save->trigger();
    EXPECT_EQ(readAll(saveAnswer.first), data);
    EXPECT_TRUE(logHas(QStringLiteral("Firmware saved successfully.")));
    EXPECT_EQ(historyFile().value(0), saveAnswer.first);

    saveAnswer = {file(QStringLiteral("out.hex")), QStringLiteral("hex file (*.hex)")};
    ui()->l2_action_file_save->trigger();
    EXPECT_TRUE(logHas(QStringLiteral("Firmware saved successfully!")));
    const auto parsed = hex386v::hex386file_prase(saveAnswer.first);
    ASSERT_EQ(parsed.first, 1);
    EXPECT_EQ(parsed.second.start_addr, 0x08000800u);
    EXPECT_EQ(parsed.second.content, data);
    // A reader we did not write agrees.
    if (!QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty()) {
        const QString peer = file(QStringLiteral("peer.bin"));
        QProcess p;
        p.start(QStringLiteral("srec_cat"),
                {saveAnswer.first, QStringLiteral("-intel"), QStringLiteral("-offset"),
                 QStringLiteral("-0x08000800"), QStringLiteral("-o"), peer,
                 QStringLiteral("-binary")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        EXPECT_EQ(readAll(peer), data);
    }

    // Edited text that is no longer whole bytes is not saved.
    w->dataBrowser()->setPlainText(QStringLiteral("01 02 0"));
    clearLog();
    saveAnswer = {file(QStringLiteral("bad.bin")), QStringLiteral("bin file (*.bin)")};
    ui()->l2_action_file_save->trigger();
    EXPECT_TRUE(
        logHas(QStringLiteral("Data conversion error, please check the data to be saved!")));
    EXPECT_FALSE(QFileInfo::exists(saveAnswer.first));
}

TEST_F(FirmwareFiles, HistoryKeepsTenMostRecentFirst)
{
    REQUIRE_SIM();
    QStringList paths;
    for (int i = 0; i < 11; ++i) {
        paths << writeBin(QStringLiteral("h%1.bin").arg(i), pattern(4, i));
        ASSERT_TRUE(w->open_spec_file(paths.last()));
    }
    QStringList expect;
    for (int i = 10; i >= 1; --i)
        expect << paths[i];
    EXPECT_EQ(historyFile(), expect) << "the eleventh file drops the oldest";
    EXPECT_EQ(historyMenu(), expect);
    EXPECT_EQ(ui()->menu_file_firmwareLoadHistory_2->actions().last(),
              ui()->actionclearFirmwareLoadHistory_C);

    // Opening a listed file moves it to the top without a second entry.
    ASSERT_TRUE(w->open_spec_file(paths[5]));
    expect.removeOne(paths[5]);
    expect.prepend(paths[5]);
    EXPECT_EQ(historyFile(), expect);
    EXPECT_EQ(historyMenu(), expect);
    EXPECT_FALSE(readAll(usr_def::firmwareLoadPaths_main()).endsWith('\n'));

    // A new window shows the same menu.
    w.reset();
    open();
    EXPECT_EQ(historyMenu(), expect);

    // An entry whose file is gone is removed when chosen.
    QFile::remove(paths[7]);
    clearLog();
    for (QAction *a : ui()->menu_file_firmwareLoadHistory_2->actions())
        if (a->text() == paths[7])
            a->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(logHas(
        QStringLiteral("%1 was not fonud, and this record has been removed!").arg(paths[7])));
    expect.removeOne(paths[7]);
    EXPECT_EQ(historyFile(), expect);
    EXPECT_EQ(historyMenu(), expect);

    // The dialogs open in the folder of the first entry whose folder exists.
    EXPECT_EQ(w->firstFirmwareLoadHistory(), qMakePair(true, m_home.path()));

    ui()->actionclearFirmwareLoadHistory_C->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(historyMenu().isEmpty());
    EXPECT_TRUE(readAll(usr_def::firmwareLoadPaths_main()).isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("Firmware loading record cleared successfully.")));
    EXPECT_EQ(w->firstFirmwareLoadHistory().first, false);
}

TEST_F(FirmwareFiles, UnreadableHistoryIsReportedByEachReader)
{
    REQUIRE_SIM();
    const QString hist = usr_def::firmwareLoadPaths_main();
    QFile::remove(hist);
    ASSERT_TRUE(QDir().mkpath(hist)); // there, but no file to read
    clearLog();
    w->updateFirmwareHistoryListMenu();
    EXPECT_TRUE(logHas(QStringLiteral("Failed to read the history: "))) << log().toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("History loading failed")));
    // Recording a path reads it too, in its own words; the file is shown all the same.
    clearLog();
    EXPECT_TRUE(w->open_spec_file(writeBin(QStringLiteral("u.bin"), pattern(4, 1))));
    EXPECT_TRUE(logHas(QStringLiteral("History loading failed: "))) << log().toStdString();
    EXPECT_TRUE(QDir(hist).removeRecursively());
}

TEST_F(FirmwareFiles, DataGenerator)
{
    REQUIRE_SIM();
    const struct {
        QString input;
        QByteArray data;
        QString message;
    } cases[] = {
        {QStringLiteral("0x12 0x34, 3"), QByteArray::fromHex("123412341234"),
         QStringLiteral("a total of 3 ['12', '34'] were generated.")},
        {QStringLiteral("0x0F, 256"), QByteArray(256, char(0x0F)),
         QStringLiteral("Data generated successfully, a total of 256 ['0f'] were generated.")},
        {QStringLiteral("0xA,2"), QByteArray::fromHex("0a0a"), QStringLiteral("of 2 ['a'] were")},
    };
    for (const auto &c : cases) {
        inputAnswer = {true, c.input};
        clearLog();
        ui()->actionSpecValueDataMaker_M->trigger();
        EXPECT_EQ(shown(), c.data) << c.input.toStdString();
        EXPECT_EQ(w->dataBrowser()->startDisAddr(), 0x08000000u);
        EXPECT_TRUE(logHas(c.message)) << log().toStdString();
    }
    EXPECT_EQ(asked.first(), QStringLiteral("Data generator"));
    // The window's own input dialog, accepted with its default text.
    w->dialogs.inputLine = realDialogs.inputLine;
    {
        DialogCloser closer;
        ui()->actionSpecValueDataMaker_M->trigger();
        ASSERT_EQ(closer.seen.size(), 1);
        EXPECT_EQ(closer.seen[0].title, QStringLiteral("Data generator"));
    }
    EXPECT_EQ(shown(), QByteArray(256, char(0x0F)));
    w->dialogs.inputLine = [this](const QString &, const QString &, const QString &,
                                  const QString &, const QString &) { return inputAnswer; };
    // Cancelled or malformed: the browser keeps what it shows.
    const QByteArray before = shown();
    inputAnswer = {false, QStringLiteral("0x01, 4")};
    ui()->actionSpecValueDataMaker_M->trigger();
    EXPECT_EQ(shown(), before);
    for (const QString &bad : {QStringLiteral("0x123, 4"), QStringLiteral("12, 4"),
                               QStringLiteral("0x12"), QStringLiteral("0x12, 99999999999")}) {
        inputAnswer = {true, bad};
        ui()->actionSpecValueDataMaker_M->trigger();
        EXPECT_EQ(shown(), before) << bad.toStdString();
    }
}

TEST_F(FirmwareFiles, CacheFileCommands)
{
    REQUIRE_SIM();
    const QString cache = usr_def::tmpFirmwareFile();
    QFile::remove(cache);
    clearLog();
    ui()->actionloadCacheFile_L->trigger();
    ui()->actionclearCacheFile_C->trigger();
    // Both commands report it; the log shows a repeated line once, with its count.
    EXPECT_TRUE(logHas(QStringLiteral("Cache file %1 does not exist! (2 times)").arg(cache)))
        << log().toStdString();

    const QByteArray data = pattern(0x40, 13);
    ASSERT_TRUE(w->writeTmpFirmware(data));
    ui()->actionloadCacheFile_L->trigger();
    EXPECT_EQ(shown(), data);
    ui()->actionclearCacheFile_C->trigger();
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_TRUE(logHas(QStringLiteral("Delete %1 sucessfully.").arg(cache)));

    ui()->actionOpenCacheDir_D->trigger();
    EXPECT_EQ(proc.opened, QStringList{usr_def::tmpFirmwareDir()});
}

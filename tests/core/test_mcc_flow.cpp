// The multi-core area's read and write steps over a recording configuration and link: what
// reaches the chip, in which order, and what each refusal says.
#include "MccFlow.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using Result = zcore::MccFlow::Result;

struct Recorder : zcore::MccConfig, zcore::MccLink, zcore::MccWriteBack {
    QStringList events;
    qint64 len = 8;
    int protectedState = 0;
    QByteArray chip = QByteArray::fromHex("0102030405060708");
    bool readOk = true;
    bool convertOk = true;
    bool downloadOk = true;

    bool hasArea() const override { return len > 0; }
    quint32 areaAddr() const override { return 0x1FFF0000; }
    qint64 areaLen() const override { return len; }
    bool show(const QByteArray &b) override
    {
        events << QStringLiteral("show ") + QString::fromLatin1(b.toHex());
        return true;
    }
    bool base(const QByteArray &b) override
    {
        events << QStringLiteral("base ") + QString::fromLatin1(b.toHex());
        return true;
    }
    std::pair<bool, QByteArray> bytes() override
    {
        events << QStringLiteral("bytes");
        return {convertOk, QByteArray::fromHex("a1a2a3a4a5a6a7a8")};
    }
    int isReadProtected() override { return protectedState; }
    void writeRefused() override { events << QStringLiteral("refused"); }
    std::pair<bool, QByteArray> read(quint32 addr, int count) override
    {
        events << QStringLiteral("read %1 %2").arg(addr, 0, 16).arg(count);
        return {readOk, chip};
    }
    bool download(const QByteArray &b, quint32 addr) override
    {
        events << QStringLiteral("download %1 %2")
                      .arg(addr, 0, 16)
                      .arg(QString::fromLatin1(b.toHex()));
        return downloadOk;
    }
    void msg(const QString &t) override { events << QStringLiteral("msg: ") + t; }
    void err(const QString &t) override { events << QStringLiteral("err: ") + t; }
};

TEST(MccFlow, ProgramWritesTheConfigurationOverTheChipsArea)
{
    Recorder r;
    EXPECT_EQ(zcore::MccFlow(r, r).program(r), Result::Done);
    EXPECT_EQ(
        r.events,
        (QStringList{QStringLiteral("read 1fff0000 8"), QStringLiteral("base 0102030405060708"),
                     QStringLiteral("bytes"), QStringLiteral("download 1fff0000 a1a2a3a4a5a6a7a8"),
                     QStringLiteral("msg: Mcc: Write multi-core configuration "
                                    "successfully!")}));
}

TEST(MccFlow, ReadShowsTheChipsArea)
{
    Recorder r;
    EXPECT_EQ(zcore::MccFlow(r, r).readIntoConfig(), Result::Done);
    EXPECT_EQ(r.events, (QStringList{QStringLiteral("read 1fff0000 8"),
                                     QStringLiteral("show 0102030405060708")}));
}

// Each refusal stops before the chip is written, with its own text.
TEST(MccFlow, RefusalsStopBeforeTheDownload)
{
    struct Case {
        const char *name;
        std::function<void(Recorder &)> setUp;
        Result program;
        const char *last;
    };
    const Case cases[] = {
        {"read-protected", [](Recorder &r) { r.protectedState = 1; }, Result::ReadProtected,
         "refused"},
        {"no area", [](Recorder &r) { r.len = 0; }, Result::Failed,
         "err: The current MCU does not have an MCC module!"},
        {"odd size", [](Recorder &r) { r.len = 6; }, Result::Failed,
         "err: Mcc: Size of Mcc area is not a multiple of 4!"},
        {"failed read", [](Recorder &r) { r.readOk = false; }, Result::Failed,
         "err: Mcc: Failed to read the data of Mcc area!"},
        {"short read", [](Recorder &r) { r.chip.chop(4); }, Result::Failed,
         "err: Mcc: Failed to read the data of Mcc area!"},
        {"conversion", [](Recorder &r) { r.convertOk = false; }, Result::Failed,
         "err: Failed to convert MCC configuration into corresponding data!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        c.setUp(r);
        EXPECT_EQ(zcore::MccFlow(r, r).program(r), c.program);
        ASSERT_FALSE(r.events.isEmpty());
        EXPECT_EQ(r.events.last(), QString::fromLatin1(c.last));
        EXPECT_TRUE(r.events.filter(QStringLiteral("download")).isEmpty());
    }
}

TEST(MccFlow, AReadProtectedChipIsNotRead)
{
    Recorder r;
    r.protectedState = 1;
    EXPECT_EQ(zcore::MccFlow(r, r).readIntoConfig(), Result::ReadProtected);
    EXPECT_EQ(r.events, (QStringList{QStringLiteral(
                            "err: Mcc: Current device enabled read protection, can not read data "
                            "in mcc area!")}));
}

TEST(MccFlow, AFailedDownloadIsReportedAndNotCalledWritten)
{
    Recorder r;
    r.downloadOk = false;
    EXPECT_FALSE(zcore::MccFlow(r, r).writeBytes(QByteArray(8, '\0')));
    EXPECT_EQ(r.events.last(), QStringLiteral("err: Failed to write multi-core configuration!"));
    EXPECT_TRUE(r.events.filter(QStringLiteral("successfully")).isEmpty());
}

} // namespace

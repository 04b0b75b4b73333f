// The MO catalogue reader against catalogues compiled by GNU msgfmt.
#include "MoCatalog/UMoCatalog.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QString compile(const QTemporaryDir &dir, const QByteArray &po, bool bigEndian = false)
{
    const QString src = dir.filePath(QStringLiteral("t.po"));
    const QString mo = dir.filePath(QStringLiteral("t.mo"));
    QFile f(src);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(po);
    f.close();
    QStringList args = {QStringLiteral("-o"), mo, src};
    if (bigEndian)
        args.prepend(QStringLiteral("--endianness=big"));
    QProcess p;
    p.start(QStringLiteral("msgfmt"), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return mo;
}

const QByteArray kPo = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                       "msgid \"Yes\"\nmsgstr \"是\"\n\n"
                       "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"打开菜单\"\n\n"
                       "msgid \"Open\"\nmsgstr \"打开\"\n\n"
                       "msgid \"%1 file\"\nmsgid_plural \"%1 files\"\nmsgstr[0] \"%1 个文件\"\n\n"
                       "msgid \"untranslated\"\nmsgstr \"\"\n";
} // namespace

TEST(MoCatalog, ReadsWhatMsgfmtWrites)
{
    for (bool big : {false, true}) {
        QTemporaryDir dir;
        UMoCatalog cat;
        QString err;
        ASSERT_TRUE(cat.loadFile(compile(dir, kPo, big), &err)) << err.toStdString();
        EXPECT_EQ(cat.lookup("Yes"), QStringLiteral("是"));
        EXPECT_EQ(cat.lookup("Open"), QStringLiteral("打开"));
        EXPECT_EQ(cat.lookup("Open", "menu"), QStringLiteral("打开菜单"));
        EXPECT_EQ(cat.lookup("Open", "other"), QStringLiteral("打开"));
        EXPECT_EQ(cat.lookup("%1 file"), QStringLiteral("%1 个文件"));
        EXPECT_TRUE(cat.lookup("untranslated").isNull());
        EXPECT_TRUE(cat.lookup("absent").isNull());
        EXPECT_TRUE(cat.lookup("").isNull()) << "the header is not a translation";
    }
}

TEST(MoCatalog, TranslatorAnswersTr)
{
    QTemporaryDir dir;
    const QString mo = compile(dir, kPo);
    QDir().mkpath(dir.filePath(QStringLiteral("locale/zh_CN/LC_MESSAGES")));
    ASSERT_TRUE(QFile::copy(mo, dir.filePath(QStringLiteral("locale/zh_CN/LC_MESSAGES/dom.mo"))));
    UMoTranslator tr;
    ASSERT_TRUE(tr.loadDomain(dir.filePath(QStringLiteral("locale")), QStringLiteral("dom"),
                              QStringLiteral("zh_CN")));
    EXPECT_FALSE(tr.isEmpty());
    EXPECT_EQ(tr.translate("AnyClass", "Yes"), QStringLiteral("是"));
    EXPECT_EQ(tr.translate("menu", "Open"), QStringLiteral("打开菜单"));
    EXPECT_TRUE(tr.translate("AnyClass", "nothing").isNull());
    EXPECT_FALSE(tr.loadDomain(dir.path(), QStringLiteral("missing"), QStringLiteral("zh_CN")));
}

TEST(MoCatalog, DamagedImagesAreRefused)
{
    QTemporaryDir dir;
    QFile f(compile(dir, kPo));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    UMoCatalog cat;
    ASSERT_TRUE(cat.loadData(good));
    // Every truncation and a spread of corrupted bytes: refused or read, never a crash.
    for (int len = 0; len < good.size(); ++len) {
        const bool ok = cat.loadData(good.left(len));
        if (len < 28) {
            EXPECT_FALSE(ok) << len;
        }
    }
    QByteArray bad = good;
    bad[0] = 0;
    EXPECT_FALSE(cat.loadData(bad)) << "magic";
    EXPECT_TRUE(cat.isEmpty());
    for (int i = 8; i < 28; ++i) {
        QByteArray b = good;
        b[i] = char(0xff);
        cat.loadData(b);
    }
}

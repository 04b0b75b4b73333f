// Version lists and the rules of comparison and names.
#include "UpdateList/UUpdateList.h"
#include "UpdateNet/UHttpGet.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace UUpdateRules;

TEST(ReleaseVersions, FieldByFieldAsNumbers)
{
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"1.5.0.0", "1.5.0.1", -1},
        {"1.5.0.1", "1.5.0.0", 1},
        {"1.5.0.0", "1.5.0.0", 0},
        // Deleting the dots would make 14100 > 1500: a downgrade offered as new.
        {"1.4.10.0", "1.5.0.0", -1},
        {"1.5.0.0", "1.4.10.0", 1},
        // Leading zeros and missing fields do not make a version different.
        {"1.5.00.0", "1.5.0.0", 0},
        {"1.5", "1.5.0.0", 0},
        {"1.5.0.0.1", "1.5", 1},
        {"2.0.0.0", "1.9.9.9", 1},
        {"1.10.0.0", "1.9.0.0", 1},
        {"", "1.0", 2},
        {"1.a", "1.0", 2},
        {"1..0", "1.0", 2},
        {"1.0.", "1.0", 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareReleases(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

TEST(ReleaseVersions, SameLengthSingleDigitFieldsAgreeWithTheDotlessNumber)
{
    const QStringList vs = {"1.5.0.0", "1.5.0.1", "1.4.9.9", "2.0.0.0", "1.5.1.0", "0.9.9.9"};
    for (const QString &a : vs) {
        for (const QString &b : vs) {
            const qlonglong x = QString(a).remove('.').toLongLong();
            const qlonglong y = QString(b).remove('.').toLongLong();
            EXPECT_EQ(compareReleases(a, b), x < y ? -1 : (x > y ? 1 : 0))
                << a.toStdString() << b.toStdString();
        }
    }
}

TEST(FileVersions, NaturalOrder)
{
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"10", "9", 1},         {"9", "10", -1},    {"2", "1", 1},   {"1", "1", 0},
        {"1.10", "1.9", 1},     {"v2", "v10", -1},  {"2b", "2a", 1}, {"abc", "abd", -1},
        {"1.0.10", "1.0.2", 1}, {"r100", "r99", 1}, {"1", "1a", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compareFileVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;
}

TEST(FileVersions, KeepsEveryAnswerOfThePlainRuleWhereDigitRunsHaveEqualLength)
{
    // Where both versions' digit runs line up with equal lengths, plain text comparison
    // was already right; the natural order must not change it.
    const QStringList vs = {"1", "2", "9", "1a", "1b", "a1", "b2", "1.2", "1.3", "3.1", "x", ""};
    for (const QString &a : vs) {
        for (const QString &b : vs) {
            if (a.size() != b.size())
                continue;
            const int plain = QString::compare(a, b);
            EXPECT_EQ(compareFileVersions(a, b), plain < 0 ? -1 : (plain > 0 ? 1 : 0))
                << a.toStdString() << " vs " << b.toStdString();
        }
    }
}

TEST(Names, OnlyRelativePathsInsideTheProgramFolder)
{
    struct Case {
        const char *name;
        bool safe;
    };
    const Case cases[] = {
        {"config\\xml\\a.xml", true},
        {"config/xml/a.xml", true},
        {"a.txt", true},
        {"..\\x", false},
        {"../x", false},
        {"a\\..\\..\\x", false},
        {"config\\..\\a.xml", false},
        {"/etc/passwd", false},
        {"\\\\server\\share\\x", false},
        {"C:\\Windows\\x.dll", false},
        {"C:x", false},
        {"./a", false},
        {"a//b", false},
        {"", false},
        {"..", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSafeName(QString::fromLatin1(c.name)), c.safe) << c.name;
    EXPECT_TRUE(isPlainFileName(QStringLiteral("Setup_1.5.exe")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("app/Setup_1.5.exe")));
    EXPECT_FALSE(isPlainFileName(QStringLiteral("app\\Setup_1.5.exe")));
}

TEST(VersionList, ReadsFieldsAndRefusesEmptyElements)
{
    const QByteArray xml = "<?xml version=\"1.0\"?><U><version>1.5.0.0</version>"
                           "<setupName>S.exe</setupName><execFileName>zelvo-config</execFileName>"
                           "<remoteProjectUrl>http://127.0.0.1:1/p</remoteProjectUrl>"
                           "<messages><message>r1</message><message>r2</message></messages>"
                           "<msgdata><message>d1</message></msgdata><files>"
                           "<file><name>b\\x.txt</name><ver>2</ver></file>"
                           "<file><name>a.txt</name><ver>1</ver></file>"
                           "<file><name>Updater.xml</name><ver>1</ver></file>"
                           "<file><name>zelvo_config\\config\\updater\\settings.json</name>"
                           "<ver>1</ver></file></files></U>";
    UUpdateList l;
    ASSERT_TRUE(parse(xml, &l));
    EXPECT_EQ(l.version, "1.5.0.0");
    EXPECT_EQ(l.releaseNotes, QStringList({"r1", "r2"}));
    EXPECT_EQ(l.dataNotes, QStringList({"d1"}));
    ASSERT_EQ(l.files.size(), 4);
    EXPECT_EQ(l.files[0].first, "b\\x.txt"); // document order
    const UFileVersions kept = withoutSetAside(l.files);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1].first, "a.txt");
    EXPECT_TRUE(isSetAside(UProgramNames::updater));

    QByteArray emptyVer = xml;
    emptyVer.replace("<ver>1</ver></file></files>", "<ver></ver></file></files>");
    EXPECT_FALSE(parse(emptyVer, &l));
    QByteArray noUrl = xml;
    noUrl.replace("<remoteProjectUrl>http://127.0.0.1:1/p</remoteProjectUrl>", "");
    EXPECT_FALSE(parse(noUrl, &l));
    EXPECT_FALSE(parse("not xml", &l));
}

namespace
{
QByteArray listWith(const QByteArray &extra, const QByteArray &files,
                    const QByteArray &exec = "zelvo-config")
{
    return "<U><version>1.5.0.0</version><setupName>S.exe</setupName><execFileName>" + exec +
           "</execFileName><remoteProjectUrl>http://h/p</remoteProjectUrl>" + extra + "<files>" +
           files + "</files></U>";
}
const QByteArray kHash = "<sha256>" + QByteArray(64, 'a') + "</sha256>";
} // namespace

TEST(VersionList, ReadsTheSignedMetadata)
{
    UUpdateList l;
    ASSERT_TRUE(parse(
        listWith("<releaseCounter>42</releaseCounter>"
                 "<expires>2027-02-01T10:00:00Z</expires>"
                 "<updaterFile>" +
                     kHash + "<size>7</size></updaterFile>",
                 "<file><name>a\\b.txt</name><ver>1</ver>" + kHash + "<size>12</size></file>"),
        &l));
    EXPECT_EQ(l.releaseCounter, 42);
    EXPECT_EQ(l.expires, QDateTime(QDate(2027, 2, 1), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(l.updaterFile.isValid());
    EXPECT_EQ(l.updaterFile.size, 7);
    EXPECT_FALSE(l.setupFile.isValid());
    const UFileDigest d = l.digestOf(QStringLiteral("a/b.txt"));
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.size, 12);
    EXPECT_EQ(d.sha256, QByteArray(32, char(0xaa)));
    // A list of the Parts without any of it is still read.
    ASSERT_TRUE(parse(listWith("", "<file><name>a.txt</name><ver>1</ver></file>"), &l));
    EXPECT_EQ(l.releaseCounter, -1);
    EXPECT_FALSE(l.expires.isValid());
    EXPECT_FALSE(l.digestOf(QStringLiteral("a.txt")).isValid());
}

TEST(VersionList, RefusesBadNamesAndMalformedMetadata)
{
    struct Case {
        const char *what;
        QByteArray xml;
        const char *why;
    };
    const Case cases[] = {
        {"same file twice",
         listWith("", "<file><name>a\\b</name><ver>1</ver></file>"
                      "<file><name>a/b</name><ver>2</ver></file>"),
         "listed twice"},
        {"line feed in a name", listWith("", "<file><name>a&#10;b</name><ver>1</ver></file>"),
         "control character"},
        {"DEL in a name", listWith("", "<file><name>a\x7f</name><ver>1</ver></file>"),
         "control character"},
        {"program outside the folder", listWith("", "", "../../../../../usr/bin/id"),
         "not a file of the program folder"},
        {"program in a subfolder", listWith("", "", "bin\\zelvo-config"),
         "not a file of the program folder"},
        {"short hash",
         listWith("", "<file><name>a</name><ver>1</ver><sha256>ab</sha256>"
                      "<size>1</size></file>"),
         "malformed digest"},
        {"hash without size", listWith("", "<file><name>a</name><ver>1</ver>" + kHash + "</file>"),
         "malformed digest"},
        {"negative size",
         listWith("", "<file><name>a</name><ver>1</ver>" + kHash + "<size>-1</size></file>"),
         "malformed digest"},
        {"counter not a number", listWith("<releaseCounter>1a</releaseCounter>", ""),
         "release counter"},
        {"expiry not a time", listWith("<expires>soon</expires>", ""), "expiry"},
        {"expiry in local time", listWith("<expires>2027-02-01T10:00:00</expires>", ""), "expiry"},
    };
    for (const Case &c : cases) {
        UUpdateList l;
        QString why;
        EXPECT_FALSE(parse(c.xml, &l, &why)) << c.what;
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << c.what << ": " << why.toStdString();
    }
}

TEST(VersionList, FreshOnlyWithAGrowingCounterAndAnExpiryAhead)
{
    const QDateTime now(QDate(2027, 1, 3), QTime(0, 0), Qt::UTC);
    struct Case {
        qint64 local, remote;
        QDateTime expires;
        const char *why; // nullptr: fresh
    };
    const Case cases[] = {
        {5, 6, now.addDays(1), nullptr},
        {5, 5, now.addDays(1), nullptr}, // the same list again
        {-1, 1, now.addSecs(1), nullptr},
        {6, 5, now.addDays(1), "older than the installed release 6"},
        {5, -1, now.addDays(1), "no release counter"},
        {5, 6, QDateTime(), "no expiry"},
        {5, 6, now.addSecs(-1), "expired at 2027-01-02T23:59:59Z"},
    };
    for (const Case &c : cases) {
        UUpdateList local, remote;
        local.releaseCounter = c.local;
        remote.releaseCounter = c.remote;
        remote.expires = c.expires;
        QString why;
        EXPECT_EQ(isFresh(local, remote, now, &why), c.why == nullptr)
            << c.local << " " << c.remote;
        if (c.why) {
            EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        }
    }
}

TEST(UpdatePlan, OffersExactlyWhatTheUpdaterDoes)
{
    auto list = [](const char *version, const UFileVersions &files) {
        UUpdateList l;
        l.version = QString::fromLatin1(version);
        l.files = files;
        return l;
    };
    const UFileVersions local = {
        {"a.txt", "9"}, {"b.txt", "2"}, {"old.txt", "1"}, {"Updater.xml", "1"}};
    {
        const UUpdatePlan p = plan(
            list("1.5.0.0", local),
            list("1.5.0.0",
                 {{"a.txt", "10"}, {"b.txt", "1"}, {"new\\c.txt", "1"}, {"Updater.xml", "5"}}));
        EXPECT_EQ(p.kind, UUpdatePlan::Data);
        EXPECT_EQ(p.replace, UFileVersions({{"a.txt", "10"}})); // 10 after 9; 1 below 2: kept
        EXPECT_EQ(p.add, UFileVersions({{"new\\c.txt", "1"}}));
        EXPECT_EQ(p.remove, UFileVersions({{"old.txt", "1"}}));
    }
    // A lower remote file version alone is no update: it was offered at every check and
    // never done.
    EXPECT_EQ(plan(list("1.5.0.0", {{"a.txt", "2"}}), list("1.5.0.0", {{"a.txt", "1"}})).kind,
              UUpdatePlan::None);
    // The same file spelt with the other separator is the same file.
    EXPECT_EQ(plan(list("1.5.0.0", {{"a\\b", "1"}}), list("1.5.0.0", {{"a/b", "1"}})).kind,
              UUpdatePlan::None);
    EXPECT_EQ(plan(list("1.5.0.0", local), list("1.5.0.1", {})).kind, UUpdatePlan::Release);
    // An older release does not send anyone down the data route.
    EXPECT_EQ(plan(list("1.5.0.0", local), list("1.4.0.0", {{"x", "1"}})).kind, UUpdatePlan::None);
    const UUpdatePlan none = plan(list("1.5.0.0", local), list("1.5.0.0", {}));
    EXPECT_TRUE(none.noRemoteFiles);
    EXPECT_EQ(none.kind, UUpdatePlan::None);
}

TEST(TrustedComment, NamesThePathAndTheRelease)
{
    const QByteArray c = trustedComment(QStringLiteral("1.5.0.0/source/a b.txt"), 7);
    EXPECT_EQ(c, "zelvo-update release=7 path=1.5.0.0/source/a b.txt");
    QString path;
    qint64 release = 0;
    ASSERT_TRUE(readTrustedComment(c, &path, &release));
    EXPECT_EQ(path, QStringLiteral("1.5.0.0/source/a b.txt"));
    EXPECT_EQ(release, 7);
    QString why;
    EXPECT_TRUE(trustedCommentNames(c, path, 7, &why));
    EXPECT_TRUE(trustedCommentNames(c, path, -1, &why));
    EXPECT_FALSE(trustedCommentNames(c, path, 8, &why));
    EXPECT_FALSE(trustedCommentNames(c, QStringLiteral("1.5.0.0/source/a"), -1, &why));
    EXPECT_FALSE(trustedCommentNames("timestamp:1 file:a.txt hashed", path, -1, &why));
    EXPECT_FALSE(readTrustedComment("zelvo-update release=07 path=x", &path, &release));
}

TEST(DownloadBody, CapsWhileItArrives)
{
    const QByteArray data = "0123456789";
    {
        UDownloadBody b(nullptr, 10);
        EXPECT_TRUE(b.announce(10));
        for (int at = 0; at < data.size(); at += 3)
            EXPECT_TRUE(b.feed(data.constData() + at, std::min(3, data.size() - at)));
        EXPECT_FALSE(b.failed());
        EXPECT_EQ(b.body(), data);
        EXPECT_EQ(b.sha256(), QCryptographicHash::hash(data, QCryptographicHash::Sha256));
        EXPECT_FALSE(b.feed("x", 1)); // one byte past the cap
        EXPECT_TRUE(b.failed());
        EXPECT_EQ(b.received(), 10);
    }
    {
        UDownloadBody b(nullptr, 10);
        EXPECT_FALSE(b.announce(qint64(8) << 30));
        EXPECT_FALSE(b.feed("x", 1)); // failed stays failed
    }
    {
        QBuffer full;
        full.open(QIODevice::ReadOnly); // refuses every write
        UDownloadBody b(&full, -1);
        EXPECT_FALSE(b.feed(data.constData(), data.size()));
        EXPECT_TRUE(b.sinkFailed());
    }
}

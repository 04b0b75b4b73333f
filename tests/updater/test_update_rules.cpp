// Version lists and the rules of comparison and names.
#include "UpdateList/UUpdateList.h"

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

// The CSV codec of the J-Flash tables, checked against Python's csv module.
#include "UCsv/ucsv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QVector<QStringList> pythonRead(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("t.csv");
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    QProcess py;
    py.start("python3", {"-c",
                         "import csv,json,sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n",
                         p});
    if (!py.waitForFinished(30000))
        return {};
    QVector<QStringList> rows;
    for (const QJsonValue &r : QJsonDocument::fromJson(py.readAllStandardOutput()).array()) {
        QStringList row;
        for (const QJsonValue &v : r.toArray())
            row << v.toString();
        rows << row;
    }
    return rows;
}

} // namespace

TEST(UCsv, WritesMinimalQuotingWithCrLfThatPythonReadsBack)
{
    const QVector<QStringList> rows = {
        {"ZelvoSemi Zelvo32M0A", "Main Flash", "0x08000000", "0x4000"},
        {"a,b", "say \"hi\"", "two\nlines", "cr\rhere"},
        {"", "", "", ""},
        {"中文", "ü", " lead", "trail "},
    };
    const QByteArray out = ucsv::write(rows);
    EXPECT_TRUE(out.startsWith("ZelvoSemi Zelvo32M0A,Main Flash,0x08000000,0x4000\r\n"));
    EXPECT_TRUE(out.contains("\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\rhere\"\r\n"));
    EXPECT_TRUE(out.contains("\r\n,,,\r\n"));
    EXPECT_EQ(pythonRead(out), rows);
    const ucsv::Table back = ucsv::parse(out);
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    EXPECT_EQ(back.rows, rows);
}

TEST(UCsv, ReadsWhatPythonWrites)
{
    QProcess py;
    py.start("python3", {"-c", "import csv,sys\n"
                               "w=csv.writer(sys.stdout, lineterminator='\\n')\n"
                               "w.writerow(['x,1','q\"q','multi\\nline','plain'])\n"
                               "w.writerow(['a','','b','c'])\n"});
    ASSERT_TRUE(py.waitForFinished(30000));
    const ucsv::Table t = ucsv::parse(py.readAllStandardOutput());
    ASSERT_TRUE(t.ok);
    const QVector<QStringList> expected = {{"x,1", "q\"q", "multi\nline", "plain"},
                                           {"a", "", "b", "c"}};
    EXPECT_EQ(t.rows, expected);
}

TEST(UCsv, EdgeCases)
{
    struct Case {
        const char *what;
        QByteArray in;
        bool ok;
        QVector<QStringList> rows;
    };
    const Case cases[] = {
        {"empty", "", true, {}},
        {"no final break", "a,b", true, {{"a", "b"}}},
        {"blank line kept", "a\r\n\r\nb\r\n", true, {{"a"}, {""}, {"b"}}},
        {"bare quote in field", "a\"b,c\n", true, {{"a\"b", "c"}}},
        {"five fields", "1,2,3,4,5\n", true, {{"1", "2", "3", "4", "5"}}},
        {"unterminated", "\"abc,d\n", false, {}},
        {"text after quote", "\"a\"b,c\n", false, {}},
        {"not utf-8", "a,\xff\xfe\n", false, {}},
    };
    for (const Case &c : cases) {
        const ucsv::Table t = ucsv::parse(c.in);
        EXPECT_EQ(t.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(t.rows, c.rows) << c.what;
        } else {
            EXPECT_FALSE(t.error.isEmpty()) << c.what;
        }
    }
    // A first field that begins with U+FEFF is not mistaken for a byte order mark.
    const QVector<QStringList> feff = {{QString(QChar(0xFEFF)) + "a", "b"}};
    const ucsv::Table again = ucsv::parse(ucsv::write(feff));
    EXPECT_FALSE(again.hadBom);
    EXPECT_EQ(again.rows, feff);

    const ucsv::Table bom = ucsv::parse("\xEF\xBB\xBFx,y\r\n");
    EXPECT_TRUE(bom.hadBom);
    EXPECT_EQ(bom.rows, QVector<QStringList>({{"x", "y"}}));
    EXPECT_TRUE(ucsv::write(bom.rows, true).startsWith("\xEF\xBB\xBFx,y"));
}

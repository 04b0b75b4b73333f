#include "vAutoScript/vAutoScript.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral("; ")).toStdString() << ']';
}

namespace
{

// Instructions written "CMD|params" per entry, for readable expectations.
QStringList flat(const ScriptInstructionList &list)
{
    QStringList out;
    for (const auto &i : list)
        out << i.first + QLatin1Char('|') + i.second;
    return out;
}

QStringList run(const char *script)
{
    return flat(getParsedInstructionListFromText(QString::fromUtf8(script)));
}

struct ScriptCase {
    const char *name;
    const char *script;
    std::vector<const char *> expected;
};

class ScriptResult : public ::testing::TestWithParam<ScriptCase>
{
};

TEST_P(ScriptResult, GivesInstructions)
{
    const auto &c = GetParam();
    QStringList expected;
    for (const char *e : c.expected)
        expected << QString::fromUtf8(e);
    EXPECT_EQ(run(c.script), expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptResult,
    ::testing::Values(
        ScriptCase{"macro, loop, expression and condition",
                   "#define COUNT 3\n"
                   "LOOP i, 1, COUNT, 1\n"
                   "  SET_VOLT i*100\n"
                   "  IF i>2\n"
                   "    PRINT big\n"
                   "  END_IF\n"
                   "END_LOOP\n",
                   {"SET_VOLT|100", "SET_VOLT|200", "SET_VOLT|300", "PRINT|big"}},
        ScriptCase{"descending loop", "LOOP k,3,1,-1\nV k\nEND_LOOP\n", {"V|3", "V|2", "V|1"}},
        ScriptCase{"single pass when start equals end", "LOOP k,2,2,1\nV k\nEND_LOOP\n", {"V|2"}},
        ScriptCase{"inclusive end not hit by the step",
                   "LOOP k,1,6,2\nV k\nEND_LOOP\n",
                   {"V|1", "V|3", "V|5"}},
        ScriptCase{"step pointing away gives no pass",
                   "A\nLOOP k,1,3,-1\nV k\nEND_LOOP\nB\n",
                   {"A|", "B|"}},
        ScriptCase{"upward step on a descending range", "LOOP k,3,1,1\nV k\nEND_LOOP\n", {}},
        ScriptCase{"nested loop bound uses the outer variable",
                   "LOOP i,1,2,1\nLOOP j,1,i,1\nP i,j\nEND_LOOP\nEND_LOOP\n",
                   {"P|1,1", "P|2,1", "P|2,2"}},
        ScriptCase{"loop keywords in any case", "loop k,1,2,1\nV k\nend_loop\n", {"V|1", "V|2"}},
        ScriptCase{"variable does not touch longer identifiers nor commands",
                   "LOOP i,1,1,1\ni big, i_x, xi, i\nEND_LOOP\n",
                   {"i|big, i_x, xi, 1"}},
        ScriptCase{"parameter without operator stays", "RUN run_fast\n", {"RUN|run_fast"}},
        ScriptCase{"hex expression", "SET 0x10+1\n", {"SET|17"}},
        ScriptCase{"changed parameters are joined without blanks",
                   "SET 1+1, 2*3, name\n",
                   {"SET|2,6, name"}},
        ScriptCase{"comment after an instruction", "SET_VOLT 5 // five volts\n", {"SET_VOLT|5"}},
        ScriptCase{
            "comment and empty lines skipped", "// head\n\n   \t// indented\r\nA 1\r\n", {"A|1"}},
        ScriptCase{"macro used above its definition, later definition wins",
                   "SET VAL\n#define VAL 1\n#define VAL 2\n",
                   {"SET|2"}},
        ScriptCase{
            "macro value not rescanned", "#define AA BB\n#define BB 7\nX AA, BB\n", {"X|BB, 7"}},
        ScriptCase{"single-letter macro never replaced", "#define v 9\nX v\n", {"X|v"}},
        ScriptCase{"macro in the command", "#define GO SET_VOLT\nGO 1\n", {"SET_VOLT|1"}},
        ScriptCase{"macro value keeps single blanks",
                   "#define MSG hello   big  world\nP MSG\n",
                   {"P|hello big world"}},
        ScriptCase{
            "unclosed loop", "A\nLOOP i,1,3,1\nV i\n", {"ERR_LOOP| ", "A|", "LOOP|i,1,3,1", "V|i"}},
        ScriptCase{"step 0 reported as a loop error",
                   "LOOP i,1,3,0\nV i\nEND_LOOP\n",
                   {"ERR_LOOP| ", "LOOP|i,1,3,0", "V|i", "END_LOOP|"}},
        ScriptCase{"non-whole bound reported as a loop error",
                   "LOOP i,1,2.5,1\nV i\nEND_LOOP\n",
                   {"ERR_LOOP| ", "LOOP|i,1,2.5,1", "V|i", "END_LOOP|"}},
        ScriptCase{"missing loop parameter",
                   "LOOP i,1,2\nV i\nEND_LOOP\n",
                   {"ERR_LOOP| ", "LOOP|i,1,2", "V|i", "END_LOOP|"}},
        ScriptCase{"error after an expanded loop keeps the expansion",
                   "LOOP i,1,2,1\nV i\nEND_LOOP\nLOOP j,1,2,1\nW j\n",
                   {"ERR_LOOP| ", "V|1", "V|2", "LOOP|j,1,2,1", "W|j"}},
        ScriptCase{"stray END_LOOP joins the next loop's body",
                   "END_LOOP\nA\nLOOP i,1,2,1\nV i\nEND_LOOP\n",
                   {"A|", "END_LOOP|", "V|1", "END_LOOP|", "V|2"}},
        ScriptCase{"stray END_LOOP before an unclosed loop keeps its place",
                   "END_LOOP\nA\nLOOP i,1,2,1\nV i\n",
                   {"ERR_LOOP| ", "END_LOOP|", "A|", "LOOP|i,1,2,1", "V|i"}},
        ScriptCase{"stray END_LOOP with no loop after it stays",
                   "A\nEND_LOOP\nB\n",
                   {"A|", "END_LOOP|", "B|"}},
        ScriptCase{"IF False drops the block", "IF 1>2\nA\nEND_IF\nB\n", {"B|"}},
        ScriptCase{"IF with a number", "IF 0\nA\nEND_IF\nIF 2\nB\nEND_IF\n", {"B|"}},
        ScriptCase{"nested IF follows the outermost condition",
                   "IF 1\nIF 0\nA\nEND_IF\nEND_IF\nIF 0\nIF 1\nB\nEND_IF\nEND_IF\n",
                   {"A|"}},
        ScriptCase{"illegal IF condition keeps the last condition",
                   "IF 1\nEND_IF\nIF maybe\nA\nEND_IF\n",
                   {"A|"}},
        ScriptCase{"stray END_IF", "A\nEND_IF\n", {}}, ScriptCase{"unclosed IF", "IF 1\nA\n", {}},
        ScriptCase{"failed expression keeps the list unevaluated",
                   "SET 1+1\nPRINT hello-world\n",
                   {"SET|1+1", "PRINT|hello-world"}},
        ScriptCase{"division by zero counts as a failed expression",
                   "SET 1/0\nX 2*2\n",
                   {"SET|1/0", "X|2*2"}},
        ScriptCase{"huge loop refused",
                   "LOOP i,1,2000000000,1\nV i\nEND_LOOP\n",
                   {"ERR_LOOP| ", "LOOP|i,1,2000000000,1", "V|i", "END_LOOP|"}}));

// Loops whose bodies add nothing still cost a pass each: the expansion is bounded by the
// passes, not only by the size of what they add. A small instruction cap keeps it quick.
struct LoopWorkCase {
    const char *name;
    const char *script;
    bool refused;
};

inline void PrintTo(const LoopWorkCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoopWork : public ::testing::TestWithParam<LoopWorkCase>
{
};

TEST_P(LoopWork, BoundsThePasses)
{
    const auto &c = GetParam();
    constexpr int maxInstructions = 1000; // passes and copied lines in all: 4000
    const auto list =
        getParsedInstructionListFromText(QString::fromUtf8(c.script), maxInstructions);
    const bool refused = !list.isEmpty() && list.first().first == QStringLiteral("ERR_LOOP");
    EXPECT_EQ(refused, c.refused) << c.name << ": "
                                  << flat(list).join(QStringLiteral("; ")).left(200).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopWork,
    ::testing::Values(
        LoopWorkCase{"empty body, count far beyond any bound",
                     "LOOP i,1,9000000000000000000,1\nEND_LOOP\n", true},
        LoopWorkCase{"body of comments only", "LOOP i,1,5000,1\n// nothing\nEND_LOOP\n", true},
        LoopWorkCase{"nested loops that expand to nothing",
                     "LOOP a,1,100,1\nLOOP b,1,100,1\nEND_LOOP\nEND_LOOP\n", true},
        LoopWorkCase{"descending empty loop", "LOOP i,0,-5000,-1\nEND_LOOP\nA\n", true},
        LoopWorkCase{"empty body within the bound", "LOOP i,1,3000,1\nEND_LOOP\nA\n", false},
        LoopWorkCase{"nested loops within the bound",
                     "LOOP a,1,20,1\nLOOP b,1,20,1\nV a,b\nEND_LOOP\nEND_LOOP\n", false}));

TEST(ScriptFile, ReadsUtf8FileWithByteOrderMark)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.ats"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF"
            "PRINT \xE6\xB8\xA9\xE5\xBA\xA6\r\nSET 2*3\r\n");
    f.close();
    const auto list = getParsedInstructionList(path);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].first, QStringLiteral("PRINT"));
    EXPECT_EQ(list[0].second, QString::fromUtf8("温度"));
    EXPECT_EQ(list[1].second, QStringLiteral("6"));
    EXPECT_TRUE(getParsedInstructionList(dir.filePath(QStringLiteral("missing.ats"))).isEmpty());
}

TEST(ScriptSteps, ParseCodeLine)
{
    const auto def = parseCodeLine(QStringLiteral("#define  NAME  a   b"));
    EXPECT_EQ(def.kind, 1);
    const auto ins = parseCodeLine(QStringLiteral("  CMD  a,  b // note\r\n"));
    EXPECT_EQ(ins.kind, 2);
    EXPECT_EQ(ins.instruction.first, QStringLiteral("CMD"));
    EXPECT_EQ(ins.instruction.second, QStringLiteral("a, b"));
    EXPECT_TRUE(isCommentsOrNoneString(QStringLiteral(" \t\r\n")));
    EXPECT_TRUE(isCommentsOrNoneString(QStringLiteral("\t  // x")));
    EXPECT_FALSE(isCommentsOrNoneString(QStringLiteral("A // x")));
}

} // namespace

#include "vMathExpressionParser/vMathExpressionParser.h"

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

struct ValueCase {
    const char *expr;
    const char *text; // the result as the script preprocessor writes it
};

class ExpressionValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(ExpressionValue, EvaluatesTo)
{
    const auto &c = GetParam();
    const auto r = calcExpression(QString::fromUtf8(c.expr));
    ASSERT_EQ(r.first, 1) << c.expr;
    EXPECT_EQ(r.second.toText().toStdString(), c.text) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionValue,
    ::testing::Values(
        ValueCase{"-0x5.5*(-2-1)", "15.9375"}, ValueCase{"8+2-7>=1&&2>3", "False"},
        ValueCase{"1", "1"}, ValueCase{"7/2", "3.5"}, ValueCase{"4/2", "2.0"},
        ValueCase{"7%3", "1"}, ValueCase{"-7%3", "2"}, ValueCase{"7%(-3)", "-2"},
        ValueCase{"-7.5%2", "0.5"}, ValueCase{"0x1F+1", "32"}, ValueCase{"0x10", "16"},
        ValueCase{"0X10", "16"}, ValueCase{"0x5.5", "5.3125"}, ValueCase{"2 + 3", "5"},
        ValueCase{"2+3", "5"}, ValueCase{"  2+3  ", "5"}, ValueCase{"-(2)", "2"},
        ValueCase{"1||0", "1"}, ValueCase{"0||5", "5"}, ValueCase{"2&&3", "3"},
        ValueCase{"0&&3", "0"}, ValueCase{"1>0||5", "True"}, ValueCase{"(1<0)+(2>1)*3", "3"},
        ValueCase{"2+3*4", "14"}, ValueCase{"(2+3)*4", "20"}, ValueCase{"10-4-3", "3"},
        ValueCase{"2*3%4", "2"}, ValueCase{"1==1.0", "True"}, ValueCase{"3!=3", "False"},
        ValueCase{"1.5+1.5", "3.0"}, ValueCase{"0.1+0.2", "0.30000000000000004"},
        ValueCase{"1<2==1", "True"}, ValueCase{"5<=5", "True"}, ValueCase{"-3*2", "-6"},
        // Whole numbers are not limited to 64 bits.
        ValueCase{"0xFFFFFFFFFFFFFFFF+1", "18446744073709551616"},
        ValueCase{"10000000000000000.0*1", "1e+16"}, ValueCase{"0.00001*1", "1e-05"}));

struct StatusCase {
    const char *expr;
    int status;
};

class ExpressionStatus : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ExpressionStatus, FailsWith)
{
    const auto &c = GetParam();
    const auto r = calcExpression(QString::fromUtf8(c.expr));
    EXPECT_EQ(r.first, c.status) << c.expr;
    EXPECT_EQ(r.second.toText(), QStringLiteral("0")) << "value on failure is 0: " << c.expr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpressionStatus,
    ::testing::Values(StatusCase{"3*-2", -1}, StatusCase{"--2", -5}, StatusCase{"(2)3", -2},
                      StatusCase{"(2", -3}, StatusCase{"2)", -3}, StatusCase{"2#3", -4},
                      StatusCase{"", -6}, StatusCase{"    ", -6}, StatusCase{"*2", -5},
                      StatusCase{"(+2)", -5}, StatusCase{"2=3", -4}, StatusCase{"5.", -4},
                      StatusCase{".5", -4}, StatusCase{"2+", -1}, StatusCase{"()", -2},
                      StatusCase{"2\t+3", -4},
                      // A hexadecimal fraction whose decimal text needs an exponent.
                      StatusCase{"0x100000000000000.8", -4},
                      // Division and remainder by zero refuse to compute.
                      StatusCase{"1/0", -7}, StatusCase{"1%0", -7}, StatusCase{"1.5/0.0", -7},
                      StatusCase{"2%(1-1)", -7}, StatusCase{"3/(1>2)", -7},
                      // Beyond 128-bit whole numbers.
                      StatusCase{"999999999999999999999999999999999999999999", -8},
                      StatusCase{"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF*2", -8}));

TEST(ExpressionParts, PostfixOrderAndHexReplacement)
{
    EXPECT_EQ(replaceHexToDec(QStringLiteral("0x1F+0x5.5*0Xa")), QStringLiteral("31+5.3125*10"));
    const auto pf = infixExpressionToPostfixExpression(QStringLiteral("1+2*3-4"));
    ASSERT_EQ(pf.first, 1);
    QStringList seq;
    for (const auto &e : pf.second)
        seq << e.value;
    EXPECT_EQ(seq.join(' '), QStringLiteral("1 2 3 * + 4 -"));
    EXPECT_EQ(pf.second.at(0).type, postfixEleType::VALUE);
    EXPECT_EQ(pf.second.at(0).valueType, postfixEleValueType::INT);
    EXPECT_EQ(pf.second.at(3).type, postfixEleType::OPERATOR);
    const auto fl = infixExpressionToPostfixExpression(QStringLiteral("-2.5"));
    ASSERT_EQ(fl.first, 1);
    EXPECT_EQ(fl.second.at(0).valueType, postfixEleValueType::FLOAT);
    EXPECT_EQ(fl.second.at(0).value, QStringLiteral("-2.5"));
    // Own status codes of the conversion.
    EXPECT_EQ(infixExpressionToPostfixExpression(QStringLiteral("(1")).first, -1);
    EXPECT_EQ(infixExpressionToPostfixExpression(QStringLiteral("1$")).first, -2);
    EXPECT_EQ(infixExpressionToPostfixExpression(QStringLiteral("+1")).first, -3);
    EXPECT_EQ(infixExpressionToPostfixExpression(QStringLiteral(" ")).first, -4);
}

TEST(ExpressionParts, ShortestDoubleText)
{
    EXPECT_EQ(shortestDoubleText(0.0), QStringLiteral("0.0"));
    EXPECT_EQ(shortestDoubleText(-1.25), QStringLiteral("-1.25"));
    EXPECT_EQ(shortestDoubleText(1e22), QStringLiteral("1e+22"));
    EXPECT_EQ(shortestDoubleText(123456789012345.6), QStringLiteral("123456789012345.6"));
    EXPECT_EQ(shortestDoubleText(0.0001), QStringLiteral("0.0001"));
    EXPECT_EQ(shortestDoubleText(1.5e-7), QStringLiteral("1.5e-07"));
}

} // namespace

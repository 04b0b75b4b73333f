#pragma once
// One-line arithmetic and logical expressions (script conditions and computed
// parameters): shunting-yard to postfix, then a value stack.

#include <QList>
#include <QString>
#include <utility>

// Status codes of calcExpression. The two last ones cover what the engine refuses to
// compute rather than crash on or answer with an infinite value.
enum vMathStatus {
    VMATH_OK = 1,
    VMATH_ERR_OPERANDS = -1,     // an operator found fewer than two values
    VMATH_ERR_LEFTOVER = -2,     // not exactly one value at the end
    VMATH_ERR_BRACKETS = -3,     // parentheses do not match
    VMATH_ERR_ILLEGAL_CHAR = -4, // a character that is no digit, operator, point or bracket
    VMATH_ERR_LEADING_OP = -5,   // an operator before the first number
    VMATH_ERR_EMPTY = -6,        // nothing left after removing blanks
    VMATH_ERR_DIV_BY_ZERO = -7,  // "/" or "%" with a zero right operand
    VMATH_ERR_OUT_OF_RANGE = -8, // a whole number beyond 128 bits, or a non-finite float
};

// Scoped, so the short names stay out of the library's global namespace.
enum class CharKind {
    NONE = 0,
    DIGIT = 1,
    OPERATOR = 2,
    LBRACKET = 3,
    RBRACKET = 4,
    MINUS_SIGN = 5
};

enum class postfixEleType { VALUE = 1, OPERATOR = 2, BRACKET = 3 };
enum class postfixEleValueType { FLOAT = 1, INT = 2 };

// A value of the evaluator: a whole number, a floating-point number or a truth value
// (comparisons). Truth values count as 1 and 0 in arithmetic.
struct ExprValue {
    enum Kind { Int, Float, Bool };
    Kind kind = Int;
    __int128 i = 0; // Int and Bool (0 or 1)
    double f = 0.0; // Float

    static ExprValue fromInt(__int128 v)
    {
        ExprValue r;
        r.kind = Int;
        r.i = v;
        return r;
    }
    static ExprValue fromFloat(double v)
    {
        ExprValue r;
        r.kind = Float;
        r.f = v;
        return r;
    }
    static ExprValue fromBool(bool v)
    {
        ExprValue r;
        r.kind = Bool;
        r.i = v ? 1 : 0;
        return r;
    }
    bool isFloat() const { return kind == Float; }
    bool isTrue() const { return kind == Float ? f != 0.0 : i != 0; }
    double toDouble() const { return kind == Float ? f : static_cast<double>(i); }
    // Whole numbers in decimal, floats as their shortest round-trip text ("3.5", "2.0"),
    // truth values as "True" / "False".
    QString toText() const;
};

struct postfixEle {
    postfixEleType type = postfixEleType::VALUE;
    QString value; // the number's text, or the operator's text
    postfixEleValueType valueType = postfixEleValueType::INT;
    ExprValue number; // the parsed number when type is VALUE
};

// Shortest decimal text of a double that reads back to the same value, written the
// way a script author expects: "0.5", "2.0", "1e+16" for very large magnitudes.
QString shortestDoubleText(double v);

QString replaceHexToDec(const QString &text);
std::pair<int, QList<postfixEle>> infixExpressionToPostfixExpression(const QString &text);
std::pair<int, ExprValue> PostfixExpressionCalc(const QList<postfixEle> &postfix);
std::pair<int, ExprValue> calcExpression(const QString &text);

#include "vMathExpressionParser.h"

#include <QRegularExpression>
#include <QtDebug>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

QString int128ToText(__int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    const bool neg = v < 0;
    unsigned __int128 u =
        neg ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
            : static_cast<unsigned __int128>(v);
    char buf[48];
    int pos = sizeof(buf);
    while (u != 0) {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(u % 10));
        u /= 10;
    }
    if (neg)
        buf[--pos] = '-';
    return QString::fromLatin1(buf + pos, static_cast<int>(sizeof(buf)) - pos);
}

// Decimal text of an arbitrarily long hexadecimal digit string (no width limit: the
// parser decides later whether the number fits).
QString hexDigitsToDecimalText(const QString &hex)
{
    std::string dec = "0"; // most significant digit first
    for (QChar qc : hex) {
        int d = qc.digitValue();
        if (d < 0) {
            const char c = qc.toLower().toLatin1();
            d = 10 + (c - 'a');
        }
        int carry = d;
        for (auto it = dec.rbegin(); it != dec.rend(); ++it) {
            const int v = (*it - '0') * 16 + carry;
            *it = static_cast<char>('0' + v % 10);
            carry = v / 10;
        }
        while (carry > 0) {
            dec.insert(dec.begin(), static_cast<char>('0' + carry % 10));
            carry /= 10;
        }
        const auto nz = dec.find_first_not_of('0');
        dec = nz == std::string::npos ? std::string("0") : dec.substr(nz);
    }
    return QString::fromStdString(dec);
}

int precedence(const QString &op)
{
    if (op == QLatin1String("||"))
        return 1;
    if (op == QLatin1String("&&"))
        return 2;
    if (op == QLatin1String("==") || op == QLatin1String("!="))
        return 6;
    if (op == QLatin1String(">") || op == QLatin1String("<") || op == QLatin1String("<=") ||
        op == QLatin1String(">="))
        return 7;
    if (op == QLatin1String("+") || op == QLatin1String("-"))
        return 9;
    return 10; // * / %
}

bool isTwoCharOperator(const QString &s)
{
    return s == QLatin1String("||") || s == QLatin1String("&&") || s == QLatin1String("==") ||
           s == QLatin1String("!=") || s == QLatin1String("<=") || s == QLatin1String(">=");
}

bool isOneCharOperator(QChar c)
{
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '<' || c == '>';
}

bool isAsciiDigit(QChar c)
{
    return c >= '0' && c <= '9';
}

// Whole numbers (and truth values) take part as integers; a float on either side makes
// the operation a float one.
bool bothWhole(const ExprValue &a, const ExprValue &b)
{
    return !a.isFloat() && !b.isFloat();
}

int compareValues(const ExprValue &a, const ExprValue &b)
{
    if (bothWhole(a, b))
        return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    const long double x = a.isFloat() ? a.f : static_cast<long double>(a.i);
    const long double y = b.isFloat() ? b.f : static_cast<long double>(b.i);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int finiteOr(const ExprValue &v, ExprValue &out)
{
    if (v.isFloat() && !std::isfinite(v.f))
        return VMATH_ERR_OUT_OF_RANGE;
    out = v;
    return VMATH_OK;
}

int applyOperator(const QString &op, const ExprValue &l, const ExprValue &r, ExprValue &out)
{
    if (op == QLatin1String("||")) {
        out = l.isTrue() ? l : r;
        return VMATH_OK;
    }
    if (op == QLatin1String("&&")) {
        out = l.isTrue() ? r : l;
        return VMATH_OK;
    }
    if (op == QLatin1String("==")) {
        out = ExprValue::fromBool(compareValues(l, r) == 0);
        return VMATH_OK;
    }
    if (op == QLatin1String("!=")) {
        out = ExprValue::fromBool(compareValues(l, r) != 0);
        return VMATH_OK;
    }
    if (op == QLatin1String("<")) {
        out = ExprValue::fromBool(compareValues(l, r) < 0);
        return VMATH_OK;
    }
    if (op == QLatin1String(">")) {
        out = ExprValue::fromBool(compareValues(l, r) > 0);
        return VMATH_OK;
    }
    if (op == QLatin1String("<=")) {
        out = ExprValue::fromBool(compareValues(l, r) <= 0);
        return VMATH_OK;
    }
    if (op == QLatin1String(">=")) {
        out = ExprValue::fromBool(compareValues(l, r) >= 0);
        return VMATH_OK;
    }
    if (op == QLatin1String("/")) {
        if (!r.isTrue())
            return VMATH_ERR_DIV_BY_ZERO;
        return finiteOr(ExprValue::fromFloat(l.toDouble() / r.toDouble()), out);
    }
    if (op == QLatin1String("%")) {
        if (!r.isTrue())
            return VMATH_ERR_DIV_BY_ZERO;
        if (bothWhole(l, r)) {
            // The remainder takes the divisor's sign. -2^127 % -1 cannot overflow here:
            // the truncated remainder is 0.
            if (r.i == -1) {
                out = ExprValue::fromInt(0);
                return VMATH_OK;
            }
            __int128 m = l.i % r.i;
            if (m != 0 && ((m < 0) != (r.i < 0)))
                m += r.i;
            out = ExprValue::fromInt(m);
            return VMATH_OK;
        }
        const double a = l.toDouble(), b = r.toDouble();
        double m = std::fmod(a, b);
        if (m != 0.0) {
            if ((b < 0) != (m < 0))
                m += b;
        } else {
            m = std::copysign(0.0, b);
        }
        return finiteOr(ExprValue::fromFloat(m), out);
    }
    // + - *
    if (bothWhole(l, r)) {
        __int128 res = 0;
        bool overflow = false;
        if (op == QLatin1String("+"))
            overflow = __builtin_add_overflow(l.i, r.i, &res);
        else if (op == QLatin1String("-"))
            overflow = __builtin_sub_overflow(l.i, r.i, &res);
        else
            overflow = __builtin_mul_overflow(l.i, r.i, &res);
        if (overflow)
            return VMATH_ERR_OUT_OF_RANGE;
        out = ExprValue::fromInt(res);
        return VMATH_OK;
    }
    const double a = l.toDouble(), b = r.toDouble();
    double res = 0;
    if (op == QLatin1String("+"))
        res = a + b;
    else if (op == QLatin1String("-"))
        res = a - b;
    else
        res = a * b;
    return finiteOr(ExprValue::fromFloat(res), out);
}

void reportError(int code)
{
    const char *msg = nullptr;
    switch (code) {
    case VMATH_ERR_OPERANDS:
        msg = "Expression input error(err_code: -1)!";
        break;
    case VMATH_ERR_LEFTOVER:
        msg = "Expression input error(err_code: -2)!";
        break;
    case VMATH_ERR_BRACKETS:
        msg = "Bracket matching error(err_code: -3)!";
        break;
    case VMATH_ERR_ILLEGAL_CHAR:
        msg = "Illegal characters in expression(err_code: -4)!";
        break;
    case VMATH_ERR_LEADING_OP:
        msg = "Operator appears before the first number(err_code: -5)!";
        break;
    case VMATH_ERR_EMPTY:
        msg = "Empty expression(err_code: -6)!";
        break;
    case VMATH_ERR_DIV_BY_ZERO:
        msg = "Division by zero(err_code: -7)!";
        break;
    default:
        msg = "Number out of range(err_code: -8)!";
        break;
    }
    qWarning().noquote()
        << QStringLiteral("[ err ] vMathExpressionParser: %1.").arg(QString::fromLatin1(msg));
}

} // namespace

QString shortestDoubleText(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    // sci is "[-]d[.ddd]e[+-]XX"
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    const int exp10 = std::stoi(sci.substr(epos + 1));
    bool neg = false;
    if (!mant.empty() && mant[0] == '-') {
        neg = true;
        mant.erase(0, 1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits.push_back(c);
    std::string out;
    if (exp10 >= -4 && exp10 < 16) {
        const int pointPos = exp10 + 1; // digits before the point
        if (pointPos <= 0) {
            out = "0." + std::string(static_cast<size_t>(-pointPos), '0') + digits;
        } else if (static_cast<size_t>(pointPos) >= digits.size()) {
            out = digits + std::string(static_cast<size_t>(pointPos) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<size_t>(pointPos)) + "." +
                  digits.substr(static_cast<size_t>(pointPos));
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char e[16];
        std::snprintf(e, sizeof(e), "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += e;
    }
    if (neg)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

QString ExprValue::toText() const
{
    switch (kind) {
    case Bool:
        return i != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case Float:
        return shortestDoubleText(f);
    case Int:
    default:
        return int128ToText(i);
    }
}

QString replaceHexToDec(const QString &text)
{
    static const QRegularExpression fracRe(QStringLiteral("0[xX]([0-9a-fA-F]+)\\.([0-9a-fA-F]+)"));
    static const QRegularExpression wholeRe(QStringLiteral("0[xX]([0-9a-fA-F]+)"));

    QString out;
    int last = 0;
    auto it = fracRe.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        double v = 0;
        for (QChar c : m.captured(1))
            v = v * 16 + QString(c).toInt(nullptr, 16);
        double scale = 1.0 / 16;
        for (QChar c : m.captured(2)) {
            v += QString(c).toInt(nullptr, 16) * scale;
            scale /= 16;
        }
        out += shortestDoubleText(v);
        last = m.capturedEnd();
    }
    out += text.midRef(last);

    const QString afterFrac = out;
    out.clear();
    last = 0;
    it = wholeRe.globalMatch(afterFrac);
    while (it.hasNext()) {
        const auto m = it.next();
        out += afterFrac.midRef(last, m.capturedStart() - last);
        out += hexDigitsToDecimalText(m.captured(1));
        last = m.capturedEnd();
    }
    out += afterFrac.midRef(last);
    return out;
}

std::pair<int, QList<postfixEle>> infixExpressionToPostfixExpression(const QString &input)
{
    QList<postfixEle> output;
    QString text = input.trimmed();
    text.remove(QLatin1Char(' '));
    text = replaceHexToDec(text);
    if (text.isEmpty())
        return {-4, output};

    QList<QString> opStack; // operators and "("
    int openBrackets = 0;
    CharKind last = CharKind::NONE;
    const int n = text.size();
    int pos = 0;
    while (pos < n) {
        const QChar c = text.at(pos);
        if (c == '-' && (last == CharKind::NONE || last == CharKind::LBRACKET)) {
            last = CharKind::MINUS_SIGN;
            ++pos;
            continue;
        }
        if (isAsciiDigit(c)) {
            int end = pos;
            while (end < n && isAsciiDigit(text.at(end)))
                ++end;
            bool isFloat = false;
            if (end + 1 < n && text.at(end) == '.' && isAsciiDigit(text.at(end + 1))) {
                isFloat = true;
                ++end;
                while (end < n && isAsciiDigit(text.at(end)))
                    ++end;
            }
            QString numText = text.mid(pos, end - pos);
            if (last == CharKind::MINUS_SIGN)
                numText.prepend(QLatin1Char('-'));
            postfixEle e;
            e.type = postfixEleType::VALUE;
            e.value = numText;
            if (isFloat) {
                e.valueType = postfixEleValueType::FLOAT;
                const double v = numText.toDouble();
                if (!std::isfinite(v))
                    return {VMATH_ERR_OUT_OF_RANGE, {}};
                e.number = ExprValue::fromFloat(v);
            } else {
                e.valueType = postfixEleValueType::INT;
                __int128 v = 0;
                const bool neg = numText.startsWith(QLatin1Char('-'));
                for (int k = neg ? 1 : 0; k < numText.size(); ++k) {
                    const int d = numText.at(k).unicode() - '0';
                    if (__builtin_mul_overflow(v, static_cast<__int128>(10), &v) ||
                        __builtin_add_overflow(v, static_cast<__int128>(d), &v))
                        return {VMATH_ERR_OUT_OF_RANGE, {}};
                }
                e.number = ExprValue::fromInt(neg ? -v : v);
            }
            output.append(e);
            last = CharKind::DIGIT;
            pos = end;
            continue;
        }
        QString op;
        if (pos + 1 < n && isTwoCharOperator(text.mid(pos, 2)))
            op = text.mid(pos, 2);
        else if (isOneCharOperator(c))
            op = QString(c);
        if (!op.isEmpty()) {
            if (output.isEmpty())
                return {-3, {}};
            const int prec = precedence(op);
            while (!opStack.isEmpty() && opStack.last() != QLatin1String("(") &&
                   precedence(opStack.last()) >= prec) {
                postfixEle e;
                e.type = postfixEleType::OPERATOR;
                e.value = opStack.takeLast();
                output.append(e);
            }
            opStack.append(op);
            last = CharKind::OPERATOR;
            pos += op.size();
            continue;
        }
        if (c == '(') {
            opStack.append(QStringLiteral("("));
            ++openBrackets;
            last = CharKind::LBRACKET;
            ++pos;
            continue;
        }
        if (c == ')') {
            if (openBrackets == 0)
                return {-1, {}};
            while (!opStack.isEmpty() && opStack.last() != QLatin1String("(")) {
                postfixEle e;
                e.type = postfixEleType::OPERATOR;
                e.value = opStack.takeLast();
                output.append(e);
            }
            opStack.removeLast(); // the matching "("
            --openBrackets;
            last = CharKind::RBRACKET;
            ++pos;
            continue;
        }
        return {-2, {}};
    }
    if (openBrackets != 0)
        return {-1, {}};
    while (!opStack.isEmpty()) {
        postfixEle e;
        e.type = postfixEleType::OPERATOR;
        e.value = opStack.takeLast();
        output.append(e);
    }
    return {1, output};
}

std::pair<int, ExprValue> PostfixExpressionCalc(const QList<postfixEle> &postfix)
{
    QList<ExprValue> stack;
    for (const postfixEle &e : postfix) {
        if (e.type == postfixEleType::VALUE) {
            stack.append(e.number);
            continue;
        }
        if (stack.size() < 2)
            return {VMATH_ERR_OPERANDS, ExprValue()};
        const ExprValue r = stack.takeLast();
        const ExprValue l = stack.takeLast();
        ExprValue res;
        const int st = applyOperator(e.value, l, r, res);
        if (st != VMATH_OK)
            return {st, ExprValue()};
        stack.append(res);
    }
    if (stack.size() != 1)
        return {VMATH_ERR_LEFTOVER, ExprValue()};
    return {VMATH_OK, stack.first()};
}

std::pair<int, ExprValue> calcExpression(const QString &text)
{
    const auto conv = infixExpressionToPostfixExpression(text);
    int status = VMATH_OK;
    switch (conv.first) {
    case 1:
        break;
    case -1:
        status = VMATH_ERR_BRACKETS;
        break;
    case -2:
        status = VMATH_ERR_ILLEGAL_CHAR;
        break;
    case -3:
        status = VMATH_ERR_LEADING_OP;
        break;
    case -4:
        status = VMATH_ERR_EMPTY;
        break;
    default:
        status = conv.first;
        break;
    }
    if (status != VMATH_OK) {
        reportError(status);
        return {status, ExprValue()};
    }
    const auto res = PostfixExpressionCalc(conv.second);
    if (res.first != VMATH_OK) {
        reportError(res.first);
        return {res.first, ExprValue()};
    }
    return res;
}

#include "vAutoScript.h"

#include "vMathExpressionParser/vMathExpressionParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <deque>
#include <vector>

namespace
{

const QString kErrLoop = QStringLiteral("ERR_LOOP");

void consoleErr(const QString &text)
{
    qWarning().noquote() << QStringLiteral("[ err ] vAutoScript: ") + text;
}

const QRegularExpression &identifierRe()
{
    static const QRegularExpression re(QStringLiteral("[A-Za-z_][A-Za-z0-9_]+|[A-Za-z]"));
    return re;
}

// One pass over the identifiers of the text as it is now; a replacement is never
// scanned again, and only whole identifiers are replaced, never part of a longer one.
QString replaceIdentifiers(const QString &text, const QHash<QString, QString> &names, int minLength)
{
    if (text.isEmpty() || names.isEmpty())
        return text;
    QString out;
    int last = 0;
    auto it = identifierRe().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString id = m.captured(0);
        if (id.size() < minLength)
            continue;
        const auto found = names.constFind(id);
        if (found == names.constEnd())
            continue;
        out += text.midRef(last, m.capturedStart() - last);
        out += found.value();
        last = m.capturedEnd();
    }
    if (last == 0)
        return text;
    out += text.midRef(last);
    return out;
}

bool isLoopCmd(const QString &cmd)
{
    return cmd.compare(QLatin1String("LOOP"), Qt::CaseInsensitive) == 0;
}
bool isEndLoopCmd(const QString &cmd)
{
    return cmd.compare(QLatin1String("END_LOOP"), Qt::CaseInsensitive) == 0;
}

bool parseWhole(const QString &s, qint64 &out)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(s).hasMatch())
        return false;
    bool ok = false;
    out = s.toLongLong(&ok);
    return ok;
}

struct LoopHeader {
    QString name;
    qint64 start = 0, end = 0, step = 0;
};

bool parseLoopHeader(const QString &params, LoopHeader &h)
{
    QString p = params;
    p.remove(QLatin1Char(' '));
    p.remove(QLatin1Char('\t'));
    const QStringList f = p.split(QLatin1Char(','));
    if (f.size() < 4)
        return false;
    h.name = f.at(0);
    if (!parseWhole(f.at(1), h.start) || !parseWhole(f.at(2), h.end) ||
        !parseWhole(f.at(3), h.step))
        return false;
    // A step of 0 would never reach the end.
    return h.step != 0;
}

// Number of passes of an inclusive loop; 0 when the step points away from the end.
__int128 loopPassCount(const LoopHeader &h)
{
    const __int128 s = h.start, e = h.end, st = h.step;
    if (s == e)
        return 1;
    if (s < e)
        return st > 0 ? (e - s) / st + 1 : 0;
    return st < 0 ? (s - e) / (-st) + 1 : 0;
}

bool hasOperator(const QString &param)
{
    for (QChar c : param) {
        if (c == '+' || c == '-' || c == '*' || c == '/' || c == '%' || c == '>' || c == '<')
            return true;
    }
    return param.contains(QLatin1String("!=")) || param.contains(QLatin1String("=="));
}

} // namespace

bool isCommentsOrNoneString(const QString &line)
{
    int i = 0;
    while (i < line.size() && (line.at(i) == ' ' || line.at(i) == '\t' || line.at(i) == '\r' ||
                               line.at(i) == '\n' || line.at(i).isSpace()))
        ++i;
    const QStringRef rest = line.midRef(i);
    return rest.isEmpty() || rest.startsWith(QLatin1String("//"));
}

ScriptCodeLine parseCodeLine(const QString &line)
{
    QString text = line;
    const int comment = text.indexOf(QLatin1String("//"));
    if (comment >= 0)
        text.truncate(comment);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text = text.trimmed();

    // At most four pieces: the command and up to three more; the last keeps its blanks.
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    QStringList pieces;
    QString rest = text;
    while (pieces.size() < 3) {
        const auto m = blanks.match(rest);
        if (!m.hasMatch())
            break;
        pieces << rest.left(m.capturedStart());
        rest = rest.mid(m.capturedEnd());
    }
    pieces << rest;
    const QString first = pieces.takeFirst();
    const QString params = pieces.join(QLatin1Char(' '));

    ScriptCodeLine r;
    if (first.contains(QLatin1String("#define"))) {
        r.kind = 1;
        r.macroText = params;
        return r;
    }
    r.kind = 2;
    r.instruction = {first, params};
    return r;
}

ScriptInstructionList dealInstructionsWithMacro(const ScriptInstructionList &list,
                                                const QHash<QString, QString> &macros)
{
    ScriptInstructionList out;
    out.reserve(list.size());
    for (const auto &ins : list) {
        ScriptInstruction r = ins;
        r.first = replaceIdentifiers(ins.first, macros, 2);
        if (!ins.second.isEmpty())
            r.second = replaceIdentifiers(ins.second, macros, 2);
        out.append(r);
    }
    return out;
}

bool isLoopExist(const ScriptInstructionList &list)
{
    for (const auto &ins : list) {
        if (ins.first == kErrLoop)
            return false;
        if (isLoopCmd(ins.first))
            return true;
    }
    return false;
}

ScriptInstructionList dealInstructionsWithVar(const ScriptInstructionList &list,
                                              const QString &name, const QString &value)
{
    QHash<QString, QString> names;
    names.insert(name, value);
    ScriptInstructionList out;
    out.reserve(list.size());
    for (const auto &ins : list)
        out.append({ins.first, replaceIdentifiers(ins.second, names, 1)});
    return out;
}

ScriptInstructionList dealLoopInstruction(const ScriptInstructionList &list, int maxInstructions)
{
    // Expands loops front to back; a loop's copies go back to the front of the work queue,
    // so its inner loops (which may use the outer variable in their bounds) come next.
    std::deque<ScriptInstruction> pending(list.cbegin(), list.cend());
    ScriptInstructionList done;
    // END_LOOPs met while no loop was open, with the place in done they were met at: they
    // stay there unless the next loop takes them into its body.
    struct StrayEnd {
        int at;
        ScriptInstruction ins;
    };
    std::vector<StrayEnd> strayEnds;
    auto doneWithStrays = [&]() {
        ScriptInstructionList r;
        r.reserve(done.size() + static_cast<int>(strayEnds.size()));
        size_t s = 0;
        for (int k = 0; k <= done.size(); ++k) {
            while (s < strayEnds.size() && strayEnds[s].at == k)
                r.append(strayEnds[s++].ins);
            if (k < done.size())
                r.append(done.at(k));
        }
        return r;
    };
    // LOOP lines still in the work queue, so a stray END_LOOP learns in constant time
    // whether a loop follows it.
    long long pendingLoops = std::count_if(
        list.cbegin(), list.cend(), [](const ScriptInstruction &i) { return isLoopCmd(i.first); });
    // Lines copied by all expansions so far (see kAutoScriptLoopWorkFactor).
    __int128 work = 0;
    const __int128 maxWork = static_cast<__int128>(maxInstructions) * kAutoScriptLoopWorkFactor;

    auto fail = [&](const ScriptInstruction &loopLine) {
        ScriptInstructionList r;
        r.reserve(done.size() + static_cast<int>(strayEnds.size() + pending.size()) + 2);
        r.append({kErrLoop, QStringLiteral(" ")});
        r.append(doneWithStrays());
        r.append(loopLine);
        for (const auto &p : pending)
            r.append(p);
        return r;
    };

    while (!pending.empty()) {
        ScriptInstruction ins = pending.front();
        pending.pop_front();
        if (ins.first == kErrLoop) {
            // Expansion never goes past an earlier loop error.
            done.append(ins);
            break;
        }
        if (isEndLoopCmd(ins.first)) {
            if (pendingLoops > 0)
                strayEnds.push_back({done.size(), ins});
            else
                done.append(ins);
            continue;
        }
        if (!isLoopCmd(ins.first)) {
            done.append(ins);
            continue;
        }
        --pendingLoops;

        // Find the matching END_LOOP.
        size_t depth = 1, idx = 0;
        long long innerLoops = 0;
        for (; idx < pending.size(); ++idx) {
            if (isLoopCmd(pending[idx].first)) {
                ++depth;
                ++innerLoops;
            } else if (isEndLoopCmd(pending[idx].first) && --depth == 0)
                break;
        }
        LoopHeader h;
        if (idx == pending.size() || !parseLoopHeader(ins.second, h))
            return fail(ins);

        ScriptInstructionList body;
        for (const auto &s : strayEnds)
            body.append(s.ins);
        for (size_t k = 0; k < idx; ++k)
            body.append(pending[k]);
        const __int128 passes = loopPassCount(h);
        const __int128 grown =
            static_cast<__int128>(done.size()) + pending.size() + passes * body.size();
        work += passes * std::max<int>(1, body.size());
        if (grown > maxInstructions || work > maxWork) {
            consoleErr(QStringLiteral("循环展开后的指令过多!"));
            return fail(ins);
        }
        strayEnds.clear();
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(idx) + 1);

        std::deque<ScriptInstruction> copies;
        for (__int128 k = 0; k < passes; ++k) {
            const qint64 v = static_cast<qint64>(h.start + k * h.step);
            const auto copy = dealInstructionsWithVar(body, h.name, QString::number(v));
            copies.insert(copies.end(), copy.cbegin(), copy.cend());
        }
        pending.insert(pending.begin(), copies.begin(), copies.end());
        pendingLoops += static_cast<long long>(passes - 1) * innerLoops;
    }
    ScriptInstructionList out = doneWithStrays();
    for (const auto &p : pending)
        out.append(p);
    return out;
}

std::pair<bool, ScriptInstructionList> dealOperatorInCmdList(const ScriptInstructionList &list)
{
    ScriptInstructionList out;
    out.reserve(list.size());
    for (const auto &ins : list) {
        if (ins.second.isEmpty()) {
            out.append(ins);
            continue;
        }
        QStringList params = ins.second.split(QLatin1Char(','));
        bool changed = false;
        for (QString &p : params) {
            if (!hasOperator(p))
                continue;
            const auto res = calcExpression(p);
            if (res.first != VMATH_OK) {
                consoleErr(QStringLiteral("指令列表中发现错误的四则运算表达式!"));
                return {false, list};
            }
            p = res.second.toText();
            changed = true;
        }
        out.append({ins.first, changed ? params.join(QLatin1Char(',')) : ins.second});
    }
    return {true, out};
}

std::pair<bool, ScriptInstructionList> dealIfJudgement(const ScriptInstructionList &list)
{
    ScriptInstructionList out;
    int depth = 0;
    bool condition = false;
    for (const auto &ins : list) {
        if (ins.first == QLatin1String("IF")) {
            if (depth == 0) {
                if (ins.second.contains(QLatin1String("True"))) {
                    condition = true;
                } else if (ins.second.contains(QLatin1String("False"))) {
                    condition = false;
                } else {
                    bool ok = false;
                    const double v = ins.second.trimmed().toDouble(&ok);
                    if (ok)
                        condition = v != 0.0;
                    else
                        consoleErr(QStringLiteral("IF语句中出现非法条件(不是True、False或数字)!"));
                }
            }
            ++depth;
            continue;
        }
        if (ins.first == QLatin1String("END_IF")) {
            if (depth == 0) {
                consoleErr(QStringLiteral("END_IF之前没有对应的IF开始!"));
                return {false, {}};
            }
            --depth;
            continue;
        }
        if (depth == 0 || condition)
            out.append(ins);
    }
    if (depth != 0) {
        consoleErr(QStringLiteral("有未闭合的IF语句!"));
        return {false, {}};
    }
    return {true, out};
}

ScriptInstructionList getParsedInstructionListFromText(const QString &script, int maxInstructions)
{
    QString text = script;
    if (text.startsWith(QChar(0xFEFF))) // a byte-order mark left by Windows editors
        text.remove(0, 1);
    ScriptInstructionList list;
    QHash<QString, QString> macros;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (isCommentsOrNoneString(line))
            continue;
        const ScriptCodeLine cl = parseCodeLine(line);
        if (cl.kind == 1) {
            static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
            const QStringList words = cl.macroText.split(blanks, Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            macros.insert(words.first(), words.mid(1).join(QLatin1Char(' ')));
            continue;
        }
        if (cl.instruction.first.isEmpty())
            continue; // only a comment after the blanks
        list.append(cl.instruction);
    }
    list = dealInstructionsWithMacro(list, macros);
    if (isLoopExist(list))
        list = dealLoopInstruction(list, maxInstructions);
    list = dealOperatorInCmdList(list).second;
    const auto cond = dealIfJudgement(list);
    if (!cond.first) {
        consoleErr(QStringLiteral("条件判断处理发生错误!"));
        return {};
    }
    return cond.second;
}

ScriptInstructionList getParsedInstructionList(const QString &filePath)
{
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) {
        consoleErr(QStringLiteral("无法打开脚本文件: %1").arg(filePath));
        return {};
    }
    return getParsedInstructionListFromText(QString::fromUtf8(f.readAll()));
}

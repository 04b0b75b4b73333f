#include "vMathExpressionParser/vMathExpressionParser.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

static void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (qInstallMessageHandler(quiet), true);
    (void)once;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const auto r = calcExpression(text);
    if (r.first > 1 || r.first < -8 || r.first == 0)
        std::abort();
    if (r.first != 1)
        return 0;
    // A whole-number or truth result, written back as text, evaluates to itself.
    if (r.second.kind != ExprValue::Float) {
        const __int128 lim = static_cast<__int128>(1) << 126;
        if (r.second.i < lim && r.second.i > -lim) {
            const auto again = calcExpression(r.second.kind == ExprValue::Bool
                                                  ? QString::number(r.second.i == 0 ? 0 : 1)
                                                  : r.second.toText());
            if (again.first != 1 || again.second.i != r.second.i)
                std::abort();
        }
    }
    return 0;
}

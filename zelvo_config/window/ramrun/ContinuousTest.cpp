#include "ramrun/ContinuousTest.h"

#include <QStringList>

namespace ramrun
{

const QString ContinuousTest::kPattern = QStringLiteral("\\d+,\\s?\\d+");
const QString ContinuousTest::kDefault = QStringLiteral("2, 10");

namespace
{
constexpr qint64 kPauseStepMs = 100;
}

std::optional<ContinuousTest::Plan> ContinuousTest::parseAnswer(const QString &answer)
{
    QString t = answer;
    t.remove(QLatin1Char(' '));
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    Plan p;
    p.runs = parts[0].toLongLong(&ok1, 10);
    p.intervalMs = parts[1].toLongLong(&ok2, 10);
    if (!ok1 || !ok2 || p.runs < 0 || p.intervalMs < 0 || p.intervalMs > 0x7FFFFFFF)
        return std::nullopt;
    return p;
}

qint64 ContinuousTest::continuous_op_test()
{
    if (!host.connected()) {
        host.err(tr("Please connect the target first!"));
        return 0;
    }
    // The option-byte and multi-core pages need no browser data, so the test goes on.
    if (host.browserEmpty())
        host.err(tr("Please load firmware first!"));

    const QString prompt =
        tr("Please enter the number of programming times to be tested<br>and the "
           "interval(ms) between two tests in decimal<br>and separate them with \",\".");
    const std::optional<QString> answer = host.askText(tr("Continuous programming test"), prompt,
                                                       kDefault, kPattern, tr("Yes"), tr("Cancel"));
    if (!answer)
        return 0;
    const std::optional<Plan> plan = parseAnswer(*answer);
    if (!plan)
        return 0; // the dialog's pattern lets nothing else through

    struct ActionsOff {
        ContinuousTestHost &h;
        explicit ActionsOff(ContinuousTestHost &host) : h(host) { h.setDebugActionsEnabled(false); }
        ~ActionsOff() { h.setDebugActionsEnabled(true); }
    } off(host);

    qint64 count = 0;
    for (;;) {
        if (host.programOnce() != 1)
            break;
        ++count;
        host.msg(tr("Successive programming times: %1.").arg(count));
        if (plan->runs != 0 && count >= plan->runs)
            break;
        // The pause goes in short steps so that closing the window is not held up by it.
        for (qint64 left = plan->intervalMs; left > 0 && !host.stopRequested();
             left -= kPauseStepMs)
            host.delayMs(int(qMin(left, kPauseStepMs)));
        if (host.stopRequested())
            break;
    }
    return count;
}

} // namespace ramrun

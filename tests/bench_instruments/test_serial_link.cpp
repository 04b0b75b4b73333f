// The answer wait shared by the chamber and meter drivers: it ends by the time that has
// passed, however long or short a pause between polls lasts. Pauses made slow or fast
// through the wait's pause seam stand for a coarse or a fine scheduler tick.
#include "SerialLink/SerialLink.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace
{

struct WaitCase {
    const char *name;
    unsigned long pauseUs; // one pause between polls
    int answerAfterPolls;  // 0: the answer never comes
    bool answered;
    int maxPauses; // the pauses the wait may take at most
};

inline void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

class AnswerWait : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P(AnswerWait, EndsByElapsedTime)
{
    const auto &c = GetParam();
    constexpr int waitMs = 100;
    int polls = 0, pauses = 0;
    QElapsedTimer clock;
    clock.start();
    const bool answered = SerialLink::waitAnswer(
        [&] { return c.answerAfterPolls > 0 && ++polls >= c.answerAfterPolls; }, waitMs,
        [&] {
            ++pauses;
            QThread::usleep(c.pauseUs);
        });
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(answered, c.answered);
    EXPECT_LE(pauses, c.maxPauses);
    if (!c.answered) { // never given up before the wait's time has passed
        EXPECT_GE(elapsed, waitMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerWait,
    ::testing::Values(
        // 25 ms per pause: four pauses cover 100 ms; counting pauses would take a hundred.
        WaitCase{"slow pauses, no answer", 25000, 0, false, 4},
        // 0.1 ms per pause: counting a hundred of them would give up after about 10 ms.
        WaitCase{"fast pauses, no answer", 100, 0, false, 1000000},
        WaitCase{"answer during slow pauses", 25000, 3, true, 2},
        WaitCase{"answer before the first pause", 25000, 1, true, 0}));

} // namespace

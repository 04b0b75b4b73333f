// The erase planner: which sectors to erase, or one mass erase, and what to program.
#include "ramrun/ErasePlanner.h"

#include <gtest/gtest.h>

using ramrun::ErasePlan;
using ramrun::ErasePlanner;

namespace
{
constexpr quint32 kBase = 0x08000000;
constexpr quint32 kSector = 16;

QByteArray filled(int n, char c)
{
    return QByteArray(n, c);
}

TEST(ErasePlanner, ChoosesByEstimatedTime)
{
    const ramrun::EraseTimes times{20, 80};
    struct Case {
        const char *name;
        QByteArray current; // of 8 sectors
        ramrun::EraseTimes times;
        ErasePlan::Kind kind;
        int erased;
        int blank;
        int programmed; // bytes
    };
    const QByteArray image = filled(8 * int(kSector), 'a');
    const QByteArray other = filled(8 * int(kSector), 'b');
    const QByteArray blankChip = filled(8 * int(kSector), char(0xFF));
    const QByteArray twoDiffer = image.left(6 * int(kSector)) + other.left(2 * int(kSector));
    const QByteArray fiveDiffer = image.left(3 * int(kSector)) + other.left(5 * int(kSector));
    const Case cases[] = {
        {"blank chip: programmed without erasing", blankChip, times, ErasePlan::Kind::Sectors, 0, 8,
         8 * int(kSector)},
        {"the data already there", image, times, ErasePlan::Kind::Nothing, 0, 0, 0},
        {"two sectors differ: 40 ms < 80 ms", twoDiffer, times, ErasePlan::Kind::Sectors, 2, 0,
         2 * int(kSector)},
        {"five sectors differ: 100 ms > 80 ms", fiveDiffer, times, ErasePlan::Kind::Mass, 0, 0,
         8 * int(kSector)},
        {"no erase times: sector by sector", other, ramrun::EraseTimes{}, ErasePlan::Kind::Sectors,
         8, 0, 8 * int(kSector)},
    };
    for (const Case &c : cases) {
        const ErasePlan p = ErasePlanner::plan(kBase, kSector, kBase, image, c.current, c.times);
        EXPECT_EQ(int(p.kind), int(c.kind)) << c.name;
        EXPECT_EQ(p.eraseSectors.size(), c.erased) << c.name;
        EXPECT_EQ(p.blank, c.blank) << c.name;
        EXPECT_EQ(p.sectors, 8) << c.name;
        int bytes = 0;
        for (const ErasePlan::Run &r : p.program)
            bytes += r.size;
        EXPECT_EQ(bytes, c.programmed) << c.name;
        EXPECT_EQ(p.data, image) << c.name;
    }
}

TEST(ErasePlanner, UnalignedImageKeepsTheRestOfItsSectors)
{
    // The image covers the second half of sector 1 and the first half of sector 3.
    const quint32 start = kBase + kSector + kSector / 2;
    EXPECT_EQ(ErasePlanner::alignedStart(kBase, kSector, start), kBase + kSector);
    EXPECT_EQ(ErasePlanner::alignedEnd(kBase, kSector, start + 2 * kSector),
              quint64(kBase + 4 * kSector));
    QByteArray current = filled(3 * int(kSector), 'c');
    current.replace(int(kSector), int(kSector), filled(int(kSector), char(0xFF)));
    const QByteArray image = filled(2 * int(kSector), 'n');
    const ErasePlan p = ErasePlanner::plan(kBase, kSector, start, image, current, {20, 80});
    ASSERT_EQ(int(p.kind), int(ErasePlan::Kind::Sectors));
    EXPECT_EQ(p.start, kBase + kSector);
    EXPECT_EQ(p.data.left(int(kSector) / 2), current.left(int(kSector) / 2));
    EXPECT_EQ(p.data.mid(int(kSector) / 2, image.size()), image);
    EXPECT_EQ(p.data.right(int(kSector) / 2), current.right(int(kSector) / 2));
    // Sectors 1 and 3 hold data and are erased; sector 2 is blank and only programmed.
    EXPECT_EQ(p.eraseSectors, (QVector<quint32>{kBase + kSector, kBase + 3 * kSector}));
    EXPECT_EQ(p.blank, 1);
    ASSERT_EQ(p.program.size(), 1);
    EXPECT_EQ(p.program[0].offset, 0);
    EXPECT_EQ(p.program[0].size, 3 * int(kSector));
}

TEST(ErasePlanner, ErasedContentIsNotProgrammed)
{
    // Sector 0 is to become blank: erased, nothing programmed there; sector 1 changes.
    const QByteArray current = filled(2 * int(kSector), 'x');
    const QByteArray image = filled(int(kSector), char(0xFF)) + filled(int(kSector), 'y');
    const ErasePlan p = ErasePlanner::plan(kBase, kSector, kBase, image, current, {20, 80});
    EXPECT_EQ(p.eraseSectors.size(), 2);
    ASSERT_EQ(p.program.size(), 1);
    EXPECT_EQ(p.program[0].offset, int(kSector));
}
} // namespace

#include "Segger/crc32_calc.h"
#include "cbinop/hex386v.h"
#include "cbinop/ihex_reader.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace hex386v;

namespace
{

QByteArray counting(int n, int from = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(from + i);
    return b;
}

QStringList lines(const QString &text)
{
    QStringList l = text.split('\n');
    EXPECT_TRUE(l.last().isEmpty()); // every line ends with a line feed
    l.removeLast();
    return l;
}

class HexFiles : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST(Hex386Writer, SixteenBytesGiveThreeLines)
{
    const QStringList l = lines(binDataToHex386FormatStr(counting(16), 0x08000000));
    ASSERT_EQ(3, l.size());
    EXPECT_EQ(":020000040800F2", l[0]);
    EXPECT_EQ(":10000000000102030405060708090A0B0C0D0E0F78", l[1]);
    EXPECT_EQ(":00000001FF", l[2]);
}

TEST(Hex386Writer, EmptyImage)
{
    EXPECT_EQ(":020000040800F2\n:00000001FF\n", binDataToHex386FormatStr(QByteArray(), 0x08000000));
}

TEST(Hex386Writer, RecordsStopAtBlockEnd)
{
    const QStringList l = lines(binDataToHex386FormatStr(counting(32), 0x0800FFF8));
    ASSERT_EQ(6, l.size());
    EXPECT_EQ(":020000040800F2", l[0]);
    EXPECT_TRUE(l[1].startsWith(":08FFF800000102030405060")) << l[1].toStdString();
    EXPECT_EQ(":020000040801F1", l[2]);
    EXPECT_TRUE(l[3].startsWith(":1000000008090A0B0C0D0E0F1011121314151617")) << l[3].toStdString();
    EXPECT_TRUE(l[4].startsWith(":0800100018191A1B1C1D1E1F")) << l[4].toStdString();
    EXPECT_EQ(":00000001FF", l[5]);
    for (const QString &rec : l)
        EXPECT_EQ(1, record_verify(rec)) << rec.toStdString();
}

TEST(Hex386Writer, CrLfAndLengthsAgree)
{
    for (uint32_t start : {0u, 0x0800FFF8u, 0x1234u, 0x2000FFFFu}) {
        for (int n : {0, 1, 15, 16, 17, 65535, 65536, 70000}) {
            const QByteArray data = counting(n, 3);
            std::string out;
            ASSERT_TRUE(ihex::writeHex386(reinterpret_cast<const uint8_t *>(data.constData()),
                                          size_t(n), start, "\r\n", out));
            EXPECT_EQ(ihex::hex386Length(size_t(n), start, 2), out.size());
            ihex::Image img;
            ASSERT_TRUE(img.parse(out.data(), out.size())) << img.errorText();
            if (n == 0)
                continue;
            ASSERT_EQ(1u, img.ranges().size());
            EXPECT_EQ(start, img.lowest());
            QByteArray back(n, '\0');
            img.fill(start, reinterpret_cast<uint8_t *>(back.data()));
            EXPECT_EQ(data, back) << start << " " << n;
        }
    }
    // Past the top of the address space nothing is written.
    std::string out;
    const uint8_t two[2] = {1, 2};
    EXPECT_FALSE(ihex::writeHex386(two, 2, 0xFFFFFFFF, "\n", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(binDataToHex386FormatStr(counting(2), 0xFFFFFFFF).isEmpty());
}

TEST(Hex386Records, BuildingBlocks)
{
    EXPECT_EQ(":020000040800F2", make_extern_addr(0x08001234));
    EXPECT_EQ(":02000004FFFFFC", make_extern_addr(0xFFFF0000));
    const auto cs = hex386_make_checksum(QByteArray("\x02\x00\x00\x04\x08\x00", 6), 6);
    EXPECT_EQ(0xF2, cs.first);
    EXPECT_EQ("F2", cs.second);
    EXPECT_EQ(":0300300002337A1E",
              hex386_make_data_record(QByteArray("\x02\x33\x7A", 3), 0x0030, 3));
    EXPECT_EQ(":00100000F0", hex386_make_data_record(QByteArray(), 0x1000, 0));
    EXPECT_EQ(":0100000001FE", hex386_make_data_record(QByteArray("\x01\x02", 2), 0, 1));
}

TEST(Hex386Records, VerifyAndParse)
{
    EXPECT_EQ(1, record_verify(":0300300002337A1E\r\n"));
    EXPECT_EQ(-1, record_verify(":0300300002337A1F"));
    EXPECT_EQ(-1, record_verify(":0300300002337A1"));

    struct Case {
        const char *record;
        int kind;
        const char *addr;
        const char *data;
    } cases[] = {
        {":0300300002337A1E", 0, "0030", "02337A"},
        {":00000001FF\n", 1, "", ""},
        {":020000021200EA", 2, "1200", ""},
        {":0400000300003800C1", 3, "00003800", ""},
        {":020000040800F2", 4, "0800", ""},
        {":04000005000000CD2A", 5, "000000CD", "000000CD"},
        {":0300300002337A1F", -1, "", ""},
    };
    for (const Case &c : cases) {
        const auto r = parse_record(c.record);
        EXPECT_EQ(c.kind, std::get<0>(r)) << c.record;
        EXPECT_EQ(QString(c.addr), std::get<1>(r)) << c.record;
        EXPECT_EQ(QString(c.data), std::get<2>(r)) << c.record;
    }

    EXPECT_EQ(std::make_pair(1, QString("0800")), get_addr_h16(":020000040800F2\r\n"));
    EXPECT_EQ(std::make_pair(1, QString("0800")), get_addr_h16(":020000040800F2"));
    EXPECT_EQ(std::make_pair(-2, QString("ffff")), get_addr_h16(":020000040800F3\r\n"));
    EXPECT_EQ(std::make_pair(-1, QString("ffff")), get_addr_h16(":0200"));
    EXPECT_EQ(std::make_pair(-1, QString("ffff")), get_addr_h16(":0300300002337A1E\r\n"));
}

TEST_F(HexFiles, ParseFillsHolesFromLowestAddress)
{
    const QString path = write("two.hex", ":020000040800F2\n"
                                          ":020010001122BB\n"
                                          ":02000000AABB99\n"
                                          ":00000001FF\n");
    const auto r = hex386file_prase(path);
    ASSERT_EQ(1, r.first);
    EXPECT_EQ(0x08000000u, r.second.start_addr);
    EXPECT_TRUE(r.second.main_addr.isEmpty());
    QByteArray expected(18, char(0xFF));
    expected[0] = char(0xAA);
    expected[1] = char(0xBB);
    expected[16] = char(0x11);
    expected[17] = char(0x22);
    EXPECT_EQ(expected, r.second.content);
}

TEST_F(HexFiles, MissingFileAndDamagedFiles)
{
    QString reason;
    EXPECT_EQ(-1, hex386file_prase(dir.filePath("none.hex"), &reason).first);
    EXPECT_FALSE(reason.isEmpty());

    const QByteArray head = ":020000040800F2\n";
    struct Case {
        const char *name;
        QByteArray body;
        const char *inReason;
    } cases[] = {
        {"checksum", ":0400000001020304F3\n:00000001FF\n", "checksum"},
        {"short", ":04000000010203\n:00000001FF\n", "byte count"},
        {"odd", ":0400000001020304F\n:00000001FF\n", "odd"},
        {"nocolon", "0400000001020304F2\n:00000001FF\n", "':'"},
        {"digit", ":04000000010203G4F2\n:00000001FF\n", "hex digit"},
        {"overlap", ":0400000001020304F2\n:020002000909EA\n:00000001FF\n", "twice"},
        {"overlap_later",
         ":0400100001020304E2\n:0400000001020304F2\n:02000E000909DE\n"
         ":020011000909DB\n:00000001FF\n",
         "twice"},
        {"type", ":0400000601020304EC\n:00000001FF\n", "type"},
        {"eofcount", ":0400000001020304F2\n:01000001FFFF\n", "end-of-file"},
        {"noeof", ":0400000001020304F2\n", "end-of-file"},
        {"beyond", ":02000004FFFFFC\n:04FFFE0001020304F5\n:00000001FF\n", "4 GiB"},
    };
    for (const Case &c : cases) {
        const QString path = write(QString("%1.hex").arg(c.name), head + c.body);
        reason.clear();
        EXPECT_EQ(-1, hex386file_prase(path, &reason).first) << c.name;
        EXPECT_TRUE(reason.contains(c.inReason)) << c.name << ": " << reason.toStdString();
        EXPECT_EQ(-4, checkHex386File(path, 0, 0xFFFFFFFF).code) << c.name;
    }
}

TEST_F(HexFiles, ReaderAcceptsWhatThePublishedFormatAllows)
{
    // Lower-case digits, CR LF, blank lines, segment addressing, start records, text after
    // the end record.
    const QString path = write("loose.hex", ":020000021000EC\r\n"
                                            "\r\n"
                                            ":0400000300003800c1\r\n"
                                            ":02000000aabb99\r\n"
                                            ":04000005000000CD2A\r\n"
                                            ":00000001FF\r\n"
                                            "garbage after the end\r\n");
    const auto r = hex386file_prase(path);
    ASSERT_EQ(1, r.first);
    EXPECT_EQ(0x10000u, r.second.start_addr);
    EXPECT_EQ(QByteArray("\xAA\xBB", 2), r.second.content);
}

TEST_F(HexFiles, OutOfOrderRecordsAndRanges)
{
    const QString path = write("order.hex", ":020010001122BB\n"
                                            ":02000000AABB99\n"
                                            ":02000200CCDD53\n"
                                            ":00000001FF\n");
    ihex::Image img;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    ASSERT_TRUE(img.parse(text.constData(), size_t(text.size())));
    ASSERT_EQ(2u, img.ranges().size());
    EXPECT_EQ(0u, img.ranges()[0].first);
    EXPECT_EQ(4u, img.ranges()[0].end);
    EXPECT_EQ(0x10u, img.ranges()[1].first);
    EXPECT_EQ(0x12u, img.ranges()[1].end);
    QByteArray tail(4, '\0');
    img.fill(0x0E, reinterpret_cast<uint8_t *>(tail.data()));
    EXPECT_EQ(QByteArray("\xFF\xFF\x11\x22", 4), tail);
}

TEST_F(HexFiles, AddressCheck)
{
    // 16 bytes at 0x08000000: end address 0x08000010 (exclusive).
    const QString path =
        write("a.hex", binDataToHex386FormatStr(counting(16), 0x08000000).toLatin1());
    struct Case {
        uint64_t start, end;
        int code;
    } cases[] = {
        {0x08000000, 0x08000010, 1},  // data exactly up to the allowed end
        {0x08000000, 0x0800000F, -2}, // one byte beyond
        {0x08000001, 0x08004000, -1},
        {0x00000000, 0x100000000, 1},
    };
    for (const Case &c : cases) {
        const CheckResult r = checkHex386File(path, c.start, c.end);
        EXPECT_EQ(c.code, r.code) << std::hex << c.start << " " << c.end;
        if (c.code != 1) {
            EXPECT_EQ(0x08000000u, r.lowest);
            EXPECT_EQ(0x08000010u, r.end);
        }
    }
    const CheckResult len = checkHex386File(path, 0, 0, 15, 1);
    EXPECT_EQ(-3, len.code);
    EXPECT_EQ(16u, len.length);
    EXPECT_EQ(1, checkHex386File(path, 0, 0, 16, 1).code);
}

TEST_F(HexFiles, BinaryFileToHex)
{
    const QString path = write("a.bin", counting(16));
    EXPECT_EQ(binDataToHex386FormatStr(counting(16), 0x08000000),
              binfile_to_hex386_format_str(path, 0x08000000));
    EXPECT_TRUE(binfile_to_hex386_format_str(dir.filePath("none.bin"), 0).isEmpty());
}

TEST_F(HexFiles, HugeSpanIsRefusedNotAllocated)
{
    const QString path = write("wide.hex", ":0100000001FE\n"
                                           ":02000004F0000A\n"
                                           ":0100000001FE\n"
                                           ":00000001FF\n");
    QString reason;
    EXPECT_EQ(-1, hex386file_prase(path, &reason).first);
    EXPECT_TRUE(reason.contains("too large")) << reason.toStdString();
    // The address check still answers: it needs no image.
    EXPECT_EQ(-2, checkHex386File(path, 0, 0x08000000).code);
}

TEST_F(HexFiles, OnePassGivesImageRangeAndCrcOfTheText)
{
    // More text than one window of the reader, so the CRC runs across windows.
    QByteArray image(3 << 20, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 131) ^ (i >> 11));
    const QString path = dir.filePath("big.hex");
    ASSERT_TRUE(saveHex386File(path, image, 0x08000000));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    ASSERT_GT(text.size(), 4 << 20);

    LoadedHex h;
    ASSERT_EQ(1, loadHex386File(path, &h, true));
    EXPECT_EQ(CRC32_Calc(text, size_t(text.size()), 0, 0xEDB88320u), h.fileCrc);
    EXPECT_EQ(image, h.image.content);
    EXPECT_EQ(0x08000000u, h.image.start_addr);
    EXPECT_EQ(0x08000000u, h.lowest);
    EXPECT_EQ(0x08000000u + quint64(image.size()), h.end);

    // Too wide for an image: the range is still known, the image is not built.
    const QString wide = write("wide.hex", ":0100000001FE\n"
                                           ":02000004F0000A\n"
                                           ":0100000001FE\n"
                                           ":00000001FF\n");
    QString reason;
    EXPECT_EQ(-2, loadHex386File(wide, &h, false, &reason));
    EXPECT_EQ(0u, h.lowest);
    EXPECT_EQ(0xF0000001u, h.end);
    EXPECT_TRUE(h.image.content.isEmpty());
    EXPECT_TRUE(reason.contains("too large")) << reason.toStdString();
    EXPECT_EQ(-1, loadHex386File(dir.filePath("none.hex"), &h, true, &reason));
}

// The three CRCs one read of a file gives, against each taken on its own: of the text (from
// start 0, and the standard one), and of the data from the lowest address with holes 0xFF,
// taken as the records arrive for one run in order and afterwards for the others.
TEST_F(HexFiles, SegmentsGiveEveryCrcInOnePass)
{
    QByteArray image(3 << 20, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 131) ^ (i >> 11));
    const QString big = dir.filePath("big.hex"); // several windows of the reader
    ASSERT_TRUE(saveHex386File(big, image, 0x08000000));
    const struct {
        const char *name;
        QString path;
    } cases[] = {
        {"one run across windows", big},
        {"hole between runs", write("hole.hex", ":020000040800F2\n:020010001122BB\n"
                                                ":02000000AABB99\n:00000001FF\n")},
        {"out of order", write("order.hex", ":020010001122BB\n:02000000AABB99\n"
                                            ":02000200CCDD53\n:00000001FF\n")},
        {"gap after the first run", write("late.hex", ":02000000AABB99\n:02000200CCDD53\n"
                                                      ":020010001122BB\n:00000001FF\n")},
        {"no data", write("empty.hex", ":00000001FF\n")},
    };
    for (const auto &c : cases) {
        QFile f(c.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray text = f.readAll();
        const auto parsed = hex386file_prase(c.path);
        ASSERT_EQ(1, parsed.first) << c.name;
        std::vector<HexSegment> runs;
        uint32_t file = 1, standard = 1, data = 1;
        ASSERT_TRUE(
            hex386fileSegments(c.path, &runs, nullptr, kMaxImageSpan, &file, &standard, &data))
            << c.name;
        EXPECT_EQ(CRC32_Calc(text, size_t(text.size()), 0, 0xEDB88320u), file) << c.name;
        EXPECT_EQ(~CRC32_Calc(text, size_t(text.size()), 0xFFFFFFFFu, 0xEDB88320u), standard)
            << c.name;
        const QByteArray &flat = parsed.second.content;
        EXPECT_EQ(CRC32_Calc(flat, size_t(flat.size()), 0, 0xEDB88320u), data) << c.name;
    }
}

TEST(Hex386Writer, AllFormsGiveTheSameText)
{
    // The QString text, the file bytes and the streamed pieces are one writer's output.
    for (uint32_t start : {0x08000000u, 0x0800FFF8u, 0xFFFF0000u}) {
        for (int n : {0, 5, 65536, 200001}) {
            if (uint64_t(start) + uint64_t(n) > 0x100000000ull)
                continue;
            const QByteArray data = counting(n, 7);
            const QByteArray bytes = binDataToHex386Bytes(data, start, "\r\n");
            EXPECT_EQ(binDataToHex386FormatStr(data, start, "\r\n").toLatin1(), bytes);
            std::string streamed;
            size_t pieces = 0;
            ASSERT_TRUE(ihex::writeHex386Stream(reinterpret_cast<const uint8_t *>(data.constData()),
                                                size_t(n), start, "\r\n",
                                                [&](const char *p, size_t k) {
                                                    streamed.append(p, k);
                                                    ++pieces;
                                                    return true;
                                                }));
            EXPECT_EQ(bytes.toStdString(), streamed);
            EXPECT_GE(pieces, size_t(1 + n / 65536));
        }
    }
    // A sink that fails stops the stream.
    size_t calls = 0;
    const QByteArray data = counting(200000);
    EXPECT_FALSE(ihex::writeHex386Stream(reinterpret_cast<const uint8_t *>(data.constData()),
                                         size_t(data.size()), 0, "\n", [&](const char *, size_t) {
                                             ++calls;
                                             return false;
                                         }));
    EXPECT_EQ(1u, calls);
}

TEST_F(HexFiles, SaveWritesCrLfFileAtomically)
{
    const QString path = dir.filePath("saved.hex");
    const QByteArray data = counting(100, 1);
    QString reason;
    ASSERT_TRUE(saveHex386File(path, data, 0x0800FFF0, &reason)) << reason.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    f.close();
    EXPECT_EQ(binDataToHex386Bytes(data, 0x0800FFF0, "\r\n"), text);
    EXPECT_TRUE(text.endsWith(":00000001FF\r\n"));
    const auto back = hex386file_prase(path);
    ASSERT_EQ(1, back.first);
    EXPECT_EQ(data, back.second.content);
    EXPECT_EQ(0x0800FFF0u, back.second.start_addr);

    // A failing save leaves the earlier file as it was.
    EXPECT_FALSE(saveHex386File(path, counting(16), 0xFFFFFFF8, &reason));
    EXPECT_FALSE(reason.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(text, f.readAll());
    EXPECT_FALSE(saveHex386File(dir.filePath("no/such/dir/x.hex"), data, 0, &reason));
}

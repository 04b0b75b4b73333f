// Mapped files cut short by another program while they are read: a registered range reads
// as zeros from the cut on and says it was cut, the text readers' window fails its read
// with a clear error instead of the process dying, and a SIGBUS outside every registered
// range still kills the process as before.
#include "cbinop/hex386v.h"
#include "cbinop/ihex_reader.h"
#include "cbinop/map_guard.h"
#include "cbinop/srec_reader.h"
#include "cbinop/text_stream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

const size_t kPage = size_t(::sysconf(_SC_PAGESIZE));

// A file of pages bytes 0xAB, mapped for reading.
struct MappedFile {
    explicit MappedFile(const std::string &path, size_t pages) : length(pages * kPage)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        const std::string bytes(length, char(0xAB));
        if (fd < 0 || ::write(fd, bytes.data(), length) != ssize_t(length))
            return;
        void *p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<const volatile unsigned char *>(p);
    }
    ~MappedFile()
    {
        if (data)
            ::munmap(const_cast<unsigned char *>(data), length);
        if (fd >= 0)
            ::close(fd);
    }
    size_t length;
    int fd = -1;
    const volatile unsigned char *data = nullptr;
};

TEST(MapGuard, ARangeCutShortReadsZerosFromTheCutAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MappedFile cut(dir.filePath(QStringLiteral("cut")).toStdString(), 4);
    MappedFile whole(dir.filePath(QStringLiteral("whole")).toStdString(), 2);
    ASSERT_TRUE(cut.data && whole.data);
    map_guard::Range cutRange(const_cast<unsigned char *>(cut.data), cut.length);
    map_guard::Range wholeRange(const_cast<unsigned char *>(whole.data), whole.length);
    // Cut in the middle of the second page: the rest of that page reads as zeros as for any
    // file, the pages after it fault.
    ASSERT_EQ(::ftruncate(cut.fd, off_t(kPage + kPage / 2)), 0);
    unsigned sum = 0;
    for (size_t i = 0; i < cut.length; i += 64)
        sum += cut.data[i] == 0xAB ? 1 : 0;
    EXPECT_EQ(cut.data[0], 0xAB);
    EXPECT_EQ(cut.data[kPage - 1], 0xAB);
    EXPECT_EQ(cut.data[cut.length - 1], 0);
    EXPECT_EQ(sum, kPage / 64 + kPage / 2 / 64) << "the pages before the cut keep the file's bytes";
    EXPECT_TRUE(cutRange.cut());
    EXPECT_EQ(whole.data[whole.length - 1], 0xAB);
    EXPECT_FALSE(wholeRange.cut());
    // A fresh range in the released slot starts uncut.
    cutRange.release();
    EXPECT_FALSE(cutRange.cut());
    map_guard::Range again(const_cast<unsigned char *>(whole.data), whole.length);
    EXPECT_FALSE(again.cut());
}

// A genuine fault: a page past the end of a mapped file nobody registered (or no longer).
void touchCutPage(bool registerFirst)
{
    char name[] = "/tmp/map_guard_death_XXXXXX";
    const int tmp = ::mkstemp(name);
    if (tmp < 0)
        std::_Exit(0); // no file, no fault: the death test then fails
    ::close(tmp);
    MappedFile f(name, 2);
    ::unlink(name);
    // The handler is installed by any registration; this one is released before the fault.
    map_guard::Range r(const_cast<unsigned char *>(f.data), f.length);
    if (!registerFirst)
        r.release();
    map_guard::Range elsewhere(&name, sizeof name);
    (void)::ftruncate(f.fd, 0);
    std::fprintf(stderr, "read %d\n", int(f.data[kPage]));
    std::_Exit(0);
}

bool diedOfTheFault(int status)
{
    // Killed by SIGBUS, or (with AddressSanitizer, which reports the fault) a failed exit.
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGBUS;
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// Where AddressSanitizer runs, it reports the fault before the process ends.
#ifdef __SANITIZE_ADDRESS__
const char *const kFaultReport = "AddressSanitizer: BUS on unknown address";
#else
const char *const kFaultReport = "";
#endif

TEST(MapGuardDeathTest, AFaultOutsideEveryRangeStillKills)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The released range and the unrelated one must not swallow it.
    EXPECT_EXIT(touchCutPage(false), diedOfTheFault, kFaultReport);
    // With the guard, the same read lives (the check of the test itself).
    EXPECT_EXIT(touchCutPage(true), ::testing::ExitedWithCode(0), "read 0");
}

// A text file of records, larger than two of the reader's windows (1 MiB each).
QByteArray hexText(const QString &path)
{
    QByteArray bytes(1100 * 1024, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + (i >> 8));
    QString why;
    if (!hex386v::saveHex386File(path, bytes, 0x08000000, &why))
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray srecText(const QString &path)
{
    QByteArray text;
    char line[64];
    for (uint32_t at = 0x08000000; text.size() < 2500 * 1024; at += 16) {
        unsigned sum = 21 + (at & 0xFF) + ((at >> 8) & 0xFF) + ((at >> 16) & 0xFF) + (at >> 24);
        int k = std::snprintf(line, sizeof line, "S315%08X", unsigned(at));
        for (int i = 0; i < 16; ++i) {
            const unsigned b = (at + unsigned(i) * 13) & 0xFF;
            sum += b;
            k += std::snprintf(line + k, sizeof line - size_t(k), "%02X", b);
        }
        std::snprintf(line + k, sizeof line - size_t(k), "%02X\n", ~sum & 0xFF);
        text += line;
    }
    text += "S70508000000F2\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return {};
    return text;
}

TEST(TextStreamCut, AFileCutShortUnderTheWindowFailsTheReadAndTheProcessLives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char *what;
        std::function<QByteArray(const QString &)> make;
        bool hex;
        double keep; // share of the text left when the first window is fed
    } cases[] = {
        {"HEX cut inside the first window", hexText, true, 0.2},
        {"HEX cut after the first window", hexText, true, 0.6},
        {"S-records cut inside the first window", srecText, false, 0.2},
        {"S-records cut after the first window", srecText, false, 0.6},
        {"HEX left whole", hexText, true, 1.0},
        {"S-records left whole", srecText, false, 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("fw.txt"));
        const QByteArray text = c.make(path);
        ASSERT_GT(text.size(), 2 << 20);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ihex::Image hex;
        srec::Reader srec;
        if (c.hex)
            hex.begin();
        else
            srec.begin(size_t(64) << 20);
        int pieces = 0;
        const auto feed = [&](const char *t, size_t n, bool last, size_t &used) {
            if (pieces++ == 0 && c.keep < 1.0) // another program cuts the file meanwhile
                QFile::resize(path, qint64(double(text.size()) * c.keep));
            return c.hex ? hex.feed(t, n, last, used) : srec.feed(t, n, last, used);
        };
        QString error;
        const textstream::Read read = textstream::feedFile(f, feed, nullptr, &error);
        if (c.keep < 1.0) {
            EXPECT_EQ(read, textstream::Read::IoError);
            EXPECT_EQ(error, map_guard::changedText());
        } else {
            EXPECT_EQ(read, textstream::Read::Done) << error.toStdString();
            EXPECT_TRUE(c.hex ? hex.finish() : srec.finish());
        }
    }
}

} // namespace

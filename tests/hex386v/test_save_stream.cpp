// The streamed atomic save: what is written arrives whole whatever the block boundaries
// (direct whole blocks, an ordinary tail), and a save that fails or is cancelled leaves
// the old file as it was, with no temporary file beside it.
#include "cbinop/hex386v.h"
#include "cbinop/save_stream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace
{

QByteArray pattern(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7) ^ (i >> 9));
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Files bigger than `limit` bytes cannot be written while it lives (writes past it fail
// with EFBIG instead of the signal): a disk that fills up in the middle of a save.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
};

} // namespace

TEST(SaveStream, EveryBlockBoundaryArrivesWhole)
{
    QTemporaryDir dir;
    const int kBlock = 4096, kBuffer = 1 << 20;
    const int sizes[] = {0,           1,       kBlock - 1,  kBlock,      kBlock + 1,
                         kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer, 5 * kBuffer + 123};
    const QByteArray all = pattern(5 * kBuffer + 123);
    for (int n : sizes) {
        for (bool inPlace : {false, true}) {
            const QString path = dir.filePath(QStringLiteral("out.bin"));
            save_stream::SaveStream s(path);
            ASSERT_TRUE(s.open());
            // Pieces of odd sizes, appended or formatted in place.
            for (int at = 0; at < n;) {
                const int k = std::min(n - at, 100003);
                if (inPlace) {
                    char *room = s.room(size_t(k));
                    ASSERT_NE(nullptr, room);
                    std::memcpy(room, all.constData() + at, size_t(k));
                    ASSERT_TRUE(s.wrote(size_t(k)));
                } else {
                    ASSERT_TRUE(s.write(all.constData() + at, size_t(k)));
                }
                at += k;
            }
            ASSERT_TRUE(s.commit()) << s.errorString().toStdString();
            EXPECT_EQ(all.left(n), readAll(path)) << n << (inPlace ? " in place" : "");
        }
    }
}

TEST(SaveStream, FailedOrCancelledSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.hex"));
    const QByteArray old = pattern(1000);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    const QByteArray image = pattern(3 << 20); // about 8.5 MiB of text
    {
        const FileSizeLimit full(1 << 20);
        QString reason;
        EXPECT_FALSE(hex386v::saveHex386File(path, image, 0x08000000, &reason));
        EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
        // The same with the failure in the ordinary tail after the whole blocks.
        save_stream::SaveStream s(path);
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(s.write(image.constData(), (1 << 20) + 100));
        EXPECT_FALSE(s.commit());
        EXPECT_FALSE(s.errorString().isEmpty());
    }
    EXPECT_EQ(old, readAll(path));
    {
        save_stream::SaveStream s(path);
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(s.write(image.constData(), size_t(image.size())));
        s.cancel();
    }
    EXPECT_EQ(old, readAll(path));
    EXPECT_EQ(QStringList{QStringLiteral("fw.hex")}, QDir(dir.path()).entryList(QDir::Files));
}

// The producer's form: done, refused by the producer (the old file stays), and a write
// failure named as the file's.
TEST(SaveStream, ProducerSavesRefusesOrFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const QByteArray text = pattern(3 << 20);
    auto produce = [&](const save_stream::Sink &sink) {
        for (int at = 0; at < text.size(); at += 65536)
            if (!sink(text.constData() + at, size_t(std::min(65536, text.size() - at))))
                return false;
        return true;
    };
    QString reason;
    ASSERT_EQ(save_stream::Saved::Done, save_stream::save(path, produce, &reason));
    EXPECT_EQ(text, readAll(path));
    EXPECT_EQ(
        save_stream::Saved::Refused,
        save_stream::save(
            path, [](const save_stream::Sink &sink) { return sink("x", 1) && false; }, &reason));
    EXPECT_EQ(text, readAll(path));
    {
        const FileSizeLimit full(1 << 20);
        EXPECT_EQ(save_stream::Saved::IoError, save_stream::save(path, produce, &reason));
    }
    EXPECT_TRUE(reason.contains(path)) << reason.toStdString();
    EXPECT_EQ(text, readAll(path));
}

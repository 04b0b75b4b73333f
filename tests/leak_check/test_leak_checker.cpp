// Runs this program again as a child that leaks in one way and checks whether the leak
// checker reported it: a leak of ours must fail the child, the offscreen platform's own
// leaks must not. Only meaningful in the sanitizer build; skipped elsewhere.
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define ZELVO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVO_LEAK_CHECKED 1
#endif
#endif

namespace
{

const char *const kChildMode = "ZELVO_LEAK_CHILD";

void *volatile g_kept = nullptr;

// Allocates and forgets, in a frame of its own so that no stale stack slot still holds
// the pointer when the checker looks.
__attribute__((noinline)) void leakBytes()
{
    g_kept = std::malloc(96);
    std::memset(g_kept, 0x5A, 96);
    g_kept = nullptr;
}

__attribute__((noinline)) void leakTimer()
{
    g_kept = new QTimer;
    g_kept = nullptr;
}

// The child's work; returns its exit status (the leak checker changes it on a report).
int child(const char *mode)
{
    int argc = 1;
    char name[] = "test_leak_checker";
    char *argv[] = {name, nullptr};
    if (std::strcmp(mode, "bytes") == 0) {
        leakBytes();
        return 0;
    }
    QApplication app(argc, argv); // offscreen: the platform plugin's leaks are not ours
    if (std::strcmp(mode, "timer") == 0)
        leakTimer();
    return 0;
}

struct LeakCase {
    const char *name;
    const char *mode;
    bool reported;
};

inline void PrintTo(const LeakCase &c, std::ostream *os)
{
    *os << c.name;
}

class LeakChecker : public ::testing::TestWithParam<LeakCase>
{
};

TEST_P(LeakChecker, ReportsOurLeaksOnly)
{
#ifndef ZELVO_LEAK_CHECKED
    GTEST_SKIP() << "built without the sanitizers";
#endif
    const auto &c = GetParam();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), QString::fromLatin1(c.mode));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
    ASSERT_TRUE(p.waitForStarted(30000));
    ASSERT_TRUE(p.waitForFinished(60000)) << "the child did not end";
    const QByteArray out = p.readAll();
    const bool reported = out.contains("LeakSanitizer: detected memory leaks");
    EXPECT_EQ(reported, c.reported) << out.toStdString();
    EXPECT_EQ(p.exitCode() != 0, c.reported) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LeakChecker,
                         ::testing::Values(LeakCase{"forgotten bytes", "bytes", true},
                                           LeakCase{"forgotten Qt object", "timer", true},
                                           LeakCase{"window system only", "app", false}));

} // namespace

int main(int argc, char **argv)
{
    if (const char *mode = std::getenv(kChildMode))
        return child(mode);
    // The parent needs a QCoreApplication only for its own path.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The test suite's guard in the HTTP client: with ZELVO_LOOPBACK_ONLY set, an address
// that is not loopback, given or reached by a redirect, ends the process before anything
// is resolved or sent; loopback addresses work as before. The outside addresses used are
// reserved ones (TEST-NET-1, the ".invalid" domain), which no real server holds.
#include "UpdateNet/UHttpGet.h"
#include "UpdateNet/ULoopbackGuard.h"
#include "update_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace updtest;

TEST(LoopbackGuard, TellsLoopbackHostsFromOthers)
{
    const struct {
        const char *url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080/zelvo_config", true},
        {"http://127.1.2.3/x", true},
        {"http://localhost:1/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:8080/x", true},
        {"https://127.0.0.1/x", true},
        {"http://update.invalid/zelvo_config", false},
        {"http://localhost./x", false},  // goes to the resolver
        {"http://a.localhost/x", false}, // so does this
        {"http://127.0.0.1.update.invalid/x", false},
        {"http://192.0.2.1/x", false},
        {"http://128.0.0.1/x", false},
        {"http://0.0.0.0/x", false},
        {"http://[::2]/x", false},
        {"http:///x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ULoopbackGuard::isLoopback(QUrl(QString::fromLatin1(c.url))), c.loopback)
            << c.url;
}

class LoopbackGuardHttp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        writeFile(tmp.filePath(QStringLiteral("a.txt")), "served");
        ASSERT_TRUE(ULoopbackGuard::active()) << "the suite sets " << ULoopbackGuard::variable;
    }
    QTemporaryDir tmp;
};

TEST_F(LoopbackGuardHttp, LoopbackServerAndRedirectOnLoopbackWork)
{
    FaultServer server;
    ASSERT_TRUE(
        server.start(tmp.path(), QStringLiteral("redirect=/a.txt"), QStringLiteral("/moved")));
    UHttpGet http;
    for (const QString &path : {QStringLiteral("/a.txt"), QStringLiteral("/moved")}) {
        const UHttpResult r = http.get(QUrl(server.base(path)), nullptr, {}, 15000);
        EXPECT_TRUE(r.ok) << path.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.body, "served") << path.toStdString();
    }
    // A closed loopback port is an ordinary failure, not the guard's.
    const UHttpResult closed = http.get(QUrl(QStringLiteral("http://127.0.0.1:1/x")));
    EXPECT_FALSE(closed.ok);
}

// Death tests run first (by their suite's name), while the process has no threads yet.
using LoopbackGuardDeathTest = LoopbackGuardHttp;

TEST_F(LoopbackGuardDeathTest, OutsideAddressEndsTheProcess)
{
    for (const char *url : {"http://update.invalid/zelvo_config/Updater.xml",
                            "http://192.0.2.1/zelvo_config/Updater.xml"}) {
        EXPECT_DEATH(
            {
                UHttpGet http;
                http.get(QUrl(QString::fromLatin1(url)));
            },
            "refused to reach .*ZELVO_LOOPBACK_ONLY allows loopback only")
            << url;
    }
}

TEST_F(LoopbackGuardDeathTest, RedirectAwayFromLoopbackEndsTheProcess)
{
    FaultServer server;
    ASSERT_TRUE(server.start(tmp.path(), QStringLiteral("redirect=http://192.0.2.1/a.txt")));
    const QUrl url(server.base(QStringLiteral("/a.txt")));
    EXPECT_DEATH(
        {
            UHttpGet http;
            http.get(url, nullptr, {}, 15000);
        },
        "refused to reach http://192.0.2.1/a.txt");
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The session's report lines as the command line prints them: the same texts as the
// window's log.
#include "cli_fixture.h"

#include <QRegularExpression>

namespace
{

class CliSession : public CliTest
{
};

TEST_F(CliSession, ReadProtectionRegisterLineAsTheWindowWritesIt)
{
    const CliRun r = cliOn({QStringLiteral("info"), QStringLiteral("-v")});
    EXPECT_EXIT_CODE(r, 0);
    // The prefix as it stands, the register's eight digits in upper case.
    static const QRegularExpression line(
        QStringLiteral("(^|\\n)FLASH_OBR value: 0x[0-9A-F]{8}(\\r?\\n|$)"));
    EXPECT_TRUE(line.match(r.err).hasMatch()) << r.err.toStdString();
}

} // namespace

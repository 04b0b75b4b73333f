// The window's Production page in a real window (run by production_page_xvfb.py under
// Xvfb) on a simulated bench of four probes: a signed job is shown as signed, Start runs
// every board with its own serial number, the tiles and counts follow, and the chips
// (dumped by the simulator's own tool) hold what the tiles say; Stop ends the station.
#include "production/ProductionPage.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

bool run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return false;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ProductionPage, FourProbesTheTilesFollowTheChips)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    const QString tool = qEnvironmentVariable("ZELVO_SIMTOOL");
    const QString cli = qEnvironmentVariable("ZELVO_CLI");
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    qputenv("XDG_CONFIG_HOME", tmp.filePath("cfg").toUtf8());
    qputenv("XDG_DATA_HOME", tmp.filePath("data").toUtf8());
    const QString sim = tmp.filePath("sim");
    QString out;
    ASSERT_TRUE(run(tool, {"create", sim, "--chip", "Zelvo32M0A", "--devices", "200"}, &out))
        << out.toStdString();
    const QStringList probes = {"600100001", "600100002", "600100003", "600100004"};
    for (int i = 1; i < probes.size(); ++i)
        ASSERT_TRUE(run(tool, {"add-probe", sim, "--serial", probes[i]}, &out))
            << out.toStdString();

    // A job signed with a key of the test's own.
    QByteArray fw(0x1000, 0);
    for (int i = 0; i < fw.size(); ++i)
        fw[i] = char(i * 7 + 3);
    ASSERT_TRUE(writeAll(tmp.filePath("fw.bin"), fw));
    const QJsonObject job{
        {"zelvo_job", 1},
        {"device", "Zelvo32M0A"},
        {"firmware",
         QJsonArray{QJsonObject{
             {"file", "fw.bin"},
             {"addr", "0x08000000"},
             {"sha256", QString::fromLatin1(
                            QCryptographicHash::hash(fw, QCryptographicHash::Sha256).toHex())}}}},
        {"serial", QJsonObject{{"at", "0x08003FFC"}, {"start", 500}, {"state", "serial.json"}}},
        {"steps", QJsonArray{"program", "verify", "run"}}};
    const QString jobPath = tmp.filePath("line.zjob");
    ASSERT_TRUE(writeAll(jobPath, QJsonDocument(job).toJson()));
    ASSERT_TRUE(run(QStringLiteral("minisign"),
                    {"-G", "-W", "-p", tmp.filePath("k.pub"), "-s", tmp.filePath("k.key")}, &out))
        << out.toStdString();
    ASSERT_TRUE(run(cli,
                    {"job", "sign", jobPath, "--key", tmp.filePath("k.key"), "--jlink-dir", sim,
                     "-d", "Zelvo32M0A"},
                    &out))
        << out.toStdString();

    ProductionPage page;
    page.cliProgram = cli;
    page.jlinkDir = sim;
    page.jobKey = tmp.filePath("k.pub");
    page.resize(820, 520);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 10000));
    ASSERT_TRUE(page.openJob(jobPath));
    EXPECT_TRUE(page.signatureText().startsWith("Signed by the trusted job key"))
        << page.signatureText().toStdString();
    auto *start = page.findChild<QPushButton *>("btnProductionStart");
    auto *stop = page.findChild<QPushButton *>("btnProductionStop");
    ASSERT_TRUE(start && stop);
    EXPECT_TRUE(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);

    auto allPassed = [&]() {
        for (const QString &p : probes)
            if (page.tileState(p) != QLatin1String("PASS"))
                return false;
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(allPassed, 180000)) << page.tileText(probes[0]).toStdString();
    EXPECT_EQ(page.passed(), 4);
    EXPECT_EQ(page.failed(), 0);
    // Each tile's number is the one its chip holds.
    QSet<quint32> numbers;
    for (const QString &p : probes) {
        const QString dump = tmp.filePath("d" + p);
        ASSERT_TRUE(run(tool, {"dump", sim, "0x08003FFC", "4", dump, "--serial", p}));
        const QByteArray w = readAll(dump);
        ASSERT_EQ(w.size(), 4);
        const quint32 n =
            quint8(w[0]) | quint8(w[1]) << 8 | quint8(w[2]) << 16 | quint32(quint8(w[3])) << 24;
        numbers.insert(n);
        EXPECT_TRUE(page.tileText(p).contains(QString("serial %1").arg(n)))
            << page.tileText(p).toStdString();
    }
    EXPECT_EQ(numbers, (QSet<quint32>{500, 501, 502, 503}));
    QTest::qWait(100);
    const QImage shot = page.screen()->grabWindow(page.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    const QString shots = qEnvironmentVariable("ZELVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        shot.save(QDir(shots).filePath("production_page.png"));
    }

    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&]() { return !page.running(); }, 60000));
    EXPECT_TRUE(start->isEnabled());

    // Operator mode: a password first, kept as a salted hash only; with the job loaded the
    // editing pages are locked until the password is given.
    EXPECT_FALSE(page.setOperatorMode(true)) << "no password set";
    ASSERT_TRUE(page.setOperatorPassword("s3cret pass"));
    const QJsonObject station = QJsonDocument::fromJson(readAll(page.stationFile)).object();
    EXPECT_EQ(station.value("operator_hash").toString().size(), 64);
    EXPECT_EQ(station.value("operator_salt").toString().size(), 32);
    EXPECT_FALSE(readAll(page.stationFile).contains("s3cret")) << "never the password itself";
    QSignalSpy locks(&page, &ProductionPage::editingLockChanged);
    EXPECT_TRUE(page.setOperatorMode(true));
    EXPECT_TRUE(page.editingLocked());
    ASSERT_EQ(locks.size(), 1);
    EXPECT_TRUE(locks[0][0].toBool());
    EXPECT_FALSE(page.findChild<QPushButton *>("btnProductionOpen")->isEnabled());
    EXPECT_FALSE(page.setOperatorMode(false, "guess"));
    EXPECT_TRUE(page.editingLocked());
    EXPECT_TRUE(page.setOperatorMode(false, "s3cret pass"));
    EXPECT_FALSE(page.editingLocked());
    ASSERT_EQ(locks.size(), 2);
    EXPECT_FALSE(locks[1][0].toBool());

    // An altered job shows as such and cannot be started.
    QByteArray text = readAll(jobPath);
    text.replace("500", "600");
    ASSERT_TRUE(writeAll(jobPath, text));
    EXPECT_FALSE(page.openJob(jobPath));
    EXPECT_TRUE(page.signatureText().startsWith("The signature is not valid"))
        << page.signatureText().toStdString();
    EXPECT_FALSE(start->isEnabled());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

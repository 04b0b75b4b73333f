// Job files: what a job must say, and the refusals naming the key that is wrong.
#include "Job.h"
#include "JobSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

const char *const kGood = R"({"zelvo_job": 1, "device": "Zelvo32M0A",
  "firmware": [{"file": "fw.bin", "addr": "0x08000000", "sha256": "%1"}],
  "options": {"IWDG_RLD": "0x5A"}, "lock": "Level 1",
  "serial": {"at": "0x08003FFC", "start": 7, "step": 2, "state": "n.json"},
  "steps": ["erase", "program", "verify", "options", "lock", "run"]})";

TEST(Job, AGoodJobAndItsFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile fw(dir.filePath("fw.bin"));
    ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
    fw.write("firmware");
    fw.close();
    const QByteArray hash =
        QCryptographicHash::hash("firmware", QCryptographicHash::Sha256).toHex();
    const QByteArray text = QString::fromLatin1(kGood).arg(QString::fromLatin1(hash)).toUtf8();
    QString why;
    const auto job = production::Job::parse(text, dir.filePath("a.zjob"), &why);
    ASSERT_TRUE(job) << why.toStdString();
    EXPECT_EQ(job->device, "Zelvo32M0A");
    EXPECT_EQ(job->firmware.value(0).path, dir.filePath("fw.bin"));
    EXPECT_EQ(job->firmware.value(0).addr, 0x08000000u);
    EXPECT_EQ(job->serial.plan.start, 7u);
    EXPECT_EQ(job->serial.plan.step, 2u);
    EXPECT_EQ(job->serial.plan.stateFile, dir.filePath("n.json"));
    EXPECT_EQ(job->hashHex().toLatin1(),
              QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(job->checkFiles(&why)) << why.toStdString();
    ASSERT_TRUE(fw.open(QIODevice::WriteOnly));
    fw.write("firmwarE");
    fw.close();
    EXPECT_FALSE(job->checkFiles(&why));
    EXPECT_TRUE(why.contains("SHA-256 differs")) << why.toStdString();

    // Without a signature file the job is unsigned, whatever the key.
    EXPECT_EQ(production::JobSignature::check(*job, UMinisignKey(), &why),
              production::JobSignature::State::Unsigned);
}

TEST(Job, RefusalsNameWhatIsWrong)
{
    const QString sha = QString(64, QLatin1Char('a'));
    struct Case {
        QString replace, with;
        const char *error;
    };
    const Case cases[] = {
        {"\"zelvo_job\": 1", "\"zelvo_job\": 2", "\"zelvo_job\" must be 1"},
        {"\"device\": \"Zelvo32M0A\",", "", "\"device\" names the part number"},
        {"\"lock\": \"Level 1\"", "\"lock\": \"Level 2\"", "needs \"confirm_level2\": true"},
        {"\"lock\": \"Level 1\"", "\"lock\": \"Level 3\"", "\"lock\" takes"},
        {"\"IWDG_RLD\": \"0x5A\"", "\"RDP\": \"Level 1\"", "set by \"lock\""},
        {"\"erase\", \"program\"", "\"program\", \"erase\"", "must follow the order"},
        {"\"run\"]", "\"dance\"]", "unknown step \"dance\""},
        {"\"lock\", \"run\"", "\"run\"", "the step lock and \"lock\" go together"},
        {"\"options\", \"lock\"", "\"lock\"", "the step options and \"options\" go together"},
        {sha, "abc", "needs \"sha256\", 64 hex digits"},
        {"\"at\": \"0x08003FFC\"", "\"at\": \"0xFFFFFFFF\"", "\"at\" takes the address"},
        {"\"step\": 2", "\"step\": 0", "\"step\" takes a number from 1"},
        {"\"device\"", "\"colour\": 1, \"device\"", "unknown key \"colour\""},
        {"\"addr\"", "\"where\": 1, \"addr\"", "unknown key \"where\""},
        {"\"lock\": \"Level 1\"", "\"lock\": \"Level 1\", \"verify\": \"none\"",
         "\"verify\" takes crc or readback"},
        {"\"lock\": \"Level 1\"", "\"lock\": \"Level 1\", \"erase\": \"fast\"",
         "\"erase\" takes sectors, bank, chip or auto"},
        {"\"lock\": \"Level 1\"", "\"lock\": \"Level 1\", \"ledger\": \"l.db\"",
         "the serial number is a field of \"fields\""},
        {"\"lock\": \"Level 1\"",
         "\"lock\": \"Level 1\", \"ledger\": \"postgresql://u:secret@h/db\"", "\"ledger\": "},
        {"\"serial\": {\"at\": \"0x08003FFC\", \"start\": 7, \"step\": 2, \"state\": \"n.json\"}",
         "\"fields\": [\"sn@0x08003FFC\", \"sn@UsrDatas\"]", "the pool sn is named twice"},
        {"\"serial\": {\"at\": \"0x08003FFC\", \"start\": 7, \"step\": 2, \"state\": \"n.json\"}",
         "\"fields\": [\"sn@\"]", "\"fields\" takes POOL@ADDR or POOL@OPTIONFIELD"},
    };
    const QString good = QString::fromLatin1(kGood).arg(sha);
    QString why;
    ASSERT_TRUE(production::Job::parse(good.toUtf8(), "/x/a.zjob", &why)) << why.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        QString text = good;
        ASSERT_TRUE(text.contains(c.replace));
        text.replace(c.replace, c.with);
        why.clear();
        EXPECT_FALSE(production::Job::parse(text.toUtf8(), "/x/a.zjob", &why));
        EXPECT_TRUE(why.contains(QString::fromLatin1(c.error))) << why.toStdString();
        EXPECT_TRUE(why.startsWith("Job a.zjob: ")) << why.toStdString();
    }
    EXPECT_FALSE(production::Job::parse("[1]", "/x/a.zjob", &why));
    EXPECT_FALSE(production::Job::parse("{", "/x/a.zjob", &why));
}

TEST(Job, TheReadmesExampleIsAJob)
{
    QFile readme(qEnvironmentVariable("ZELVO_SOURCE_DIR") + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const int at = text.indexOf("### Production jobs");
    ASSERT_GE(at, 0);
    const int from = text.indexOf("```json\n", at);
    const int to = text.indexOf("```", from + 8);
    ASSERT_GT(from, at);
    QString example = text.mid(from + 8, to - from - 8);
    example.replace("<64 hex digits>", QString(64, QLatin1Char('0')));
    QString why;
    const auto job = production::Job::parse(example.toUtf8(), "/x/line.zjob", &why);
    ASSERT_TRUE(job) << why.toStdString();
    EXPECT_EQ(job->steps.join(","), "erase,program,verify,options,lock,run");
    EXPECT_EQ(job->firmware.size(), 2);
    EXPECT_EQ(job->lockLevel, "Level 1");
    // Its ledger is taken from the job's folder, its fields are pools with their places.
    EXPECT_EQ(job->ledgerAddress(), "/x/line.db");
    QStringList fields;
    for (const production::JobField &f : job->fields)
        fields << f.text();
    EXPECT_EQ(fields.join(","), "serial@0x08003FFC,mac@0x0C000010,key@UsrDatas");
    EXPECT_EQ(job->verifyKind, "crc");
}

} // namespace

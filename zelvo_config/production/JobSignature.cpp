#include "JobSignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>

namespace production
{

JobSignature::State JobSignature::check(const Job &job, const UMinisignKey &key, QString *why)
{
    QFile f(job.signaturePath());
    if (!f.exists())
        return State::Unsigned;
    if (!f.open(QIODevice::ReadOnly)) {
        *why = tr("Cannot read the job's signature %1").arg(job.signaturePath());
        return State::Bad;
    }
    const QByteArray sig = f.read(64 * 1024);
    QString err;
    if (!key.isValid() || !UMinisign::verify(job.bytes, sig, key, &err)) {
        *why = tr("The job's signature is not valid for the trusted key: %1")
                   .arg(err.isEmpty() ? tr("no valid key") : err);
        return State::Bad;
    }
    // The comment is covered by the signature; it must name this job.
    UMinisignSignature parsed;
    if (!UMinisign::parseSignature(sig, &parsed) ||
        QString::fromUtf8(parsed.trustedComment) != trustedComment(job)) {
        *why = tr("The job's signature names another job");
        return State::Bad;
    }
    return State::Signed;
}

QString JobSignature::trustedComment(const Job &job)
{
    return QStringLiteral("zelvo-job sha256:%1").arg(job.hashHex());
}

bool JobSignature::sign(const Job &job, const QString &secretKey, QString *why,
                        const QString &minisignProgram)
{
    if (!QFileInfo(secretKey).isFile()) {
        *why = tr("No secret key %1").arg(secretKey);
        return false;
    }
    const QString out = job.signaturePath();
    const QString tmp = out + QStringLiteral(".new");
    QFile::remove(tmp);
    QProcess p;
    p.setInputChannelMode(QProcess::ForwardedInputChannel);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(minisignProgram,
            {QStringLiteral("-S"), QStringLiteral("-s"), secretKey, QStringLiteral("-m"), job.path,
             QStringLiteral("-x"), tmp, QStringLiteral("-t"), trustedComment(job)});
    if (!p.waitForStarted(10000)) {
        *why = tr("Cannot start %1: %2").arg(minisignProgram, p.errorString());
        return false;
    }
    // A password typed at the terminal may take a while.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished(5000);
        *why = tr("%1 did not end").arg(minisignProgram);
        QFile::remove(tmp);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !QFileInfo::exists(tmp)) {
        *why = tr("%1 could not sign the job: %2")
                   .arg(minisignProgram, QString::fromLocal8Bit(p.readAll()).trimmed());
        QFile::remove(tmp);
        return false;
    }
    // The job must not have changed while it was signed.
    if (Job::fileSha256(job.path) != job.sha256) {
        *why = tr("The job %1 changed while it was signed").arg(job.path);
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(out);
    if (!QFile::rename(tmp, out)) {
        *why = tr("Cannot write %1").arg(out);
        QFile::remove(tmp);
        return false;
    }
    return true;
}

UMinisignKey JobSignature::trustedKey(const QString &keyFile, const QString &programDir,
                                      QString *why)
{
    if (keyFile.isEmpty())
        return UMinisign::installationKey(programDir, why);
    QFile f(keyFile);
    UMinisignKey key;
    if (!f.open(QIODevice::ReadOnly)) {
        *why = tr("Cannot read the job key %1").arg(keyFile);
        return key;
    }
    QString err;
    if (!UMinisign::parsePublicKey(f.read(64 * 1024), &key, &err)) {
        *why = tr("The job key %1 is not a minisign public key: %2").arg(keyFile, err);
        return UMinisignKey();
    }
    return key;
}

StationSettings StationSettings::load(const QString &path)
{
    StationSettings s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
    s.requireSigned = o.value(QLatin1String("require_signed")).toBool(false);
    s.jobKey = o.value(QLatin1String("job_key")).toString();
    s.operatorSalt = o.value(QLatin1String("operator_salt")).toString();
    s.operatorHash = o.value(QLatin1String("operator_hash")).toString();
    s.operatorMode = o.value(QLatin1String("operator_mode")).toBool(false);
    return s;
}

QString StationSettings::fileIn(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("station.json"));
}

bool StationSettings::save(const QString &path, QString *why) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    const QJsonObject o{{QStringLiteral("require_signed"), requireSigned},
                        {QStringLiteral("job_key"), jobKey},
                        {QStringLiteral("operator_salt"), operatorSalt},
                        {QStringLiteral("operator_hash"), operatorHash},
                        {QStringLiteral("operator_mode"), operatorMode}};
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(QJsonDocument(o).toJson(QJsonDocument::Indented)) < 0 || !f.commit()) {
        *why = JobSignature::tr("Cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace production

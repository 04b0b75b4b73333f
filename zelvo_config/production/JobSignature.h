// The signature of a production job: a minisign signature of the job file beside it
// (JOB.minisig), checked with the same code as the updates. The job holds the SHA-256 of
// each firmware file, so the signature covers the files too; its trusted comment names the
// job's own SHA-256.
#pragma once

#include "Job.h"

#include "Minisign/UMinisign.h"

#include <QCoreApplication>
#include <QString>

namespace production
{

class JobSignature
{
    Q_DECLARE_TR_FUNCTIONS(JobSignature)

public:
    enum class State { Unsigned, Signed, Bad };
    // Unsigned: no signature file; Signed: made by key over this very job; Bad: anything
    // else (another key, an altered job or comment, an unreadable signature), with why.
    static State check(const Job &job, const UMinisignKey &key, QString *why);

    // The trusted comment of a job's signature.
    static QString trustedComment(const Job &job);

    // Signs the job with the secret key file through the minisign program (argument list,
    // no shell; a key with a password asks for it on the terminal). False with why.
    static bool sign(const Job &job, const QString &secretKey, QString *why,
                     const QString &minisignProgram = QStringLiteral("minisign"));

    // The key a station trusts for jobs: the named public key file, else the
    // installation's (minisign.pub in programDir, else the maker's built-in key).
    static UMinisignKey trustedKey(const QString &keyFile, const QString &programDir, QString *why);
};

// The station's own settings for jobs (a small JSON file in the user's data folder).
struct StationSettings {
    bool requireSigned = false; // refuse a job without a good signature
    QString jobKey;             // the public key trusted for jobs; empty: the maker's
    // The window's operator mode: its password as a salted PBKDF2-SHA256 hash (hex), never
    // the password itself; empty: no password set.
    QString operatorSalt, operatorHash;
    bool operatorMode = false;

    // The station's file in the user's data folder.
    static QString fileIn(const QString &dataDir);

    static StationSettings load(const QString &path);
    bool save(const QString &path, QString *why) const;
};

} // namespace production

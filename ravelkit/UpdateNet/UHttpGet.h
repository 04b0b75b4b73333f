#pragma once
// HTTP GET for the update check and the Updater. The caller's window stays live: the
// request runs in a local event loop. Every request has a bound: a connection time-out
// (no answer head in time), a stall time-out (no bytes for a while) and, for small lists,
// an overall one.

#include "UDownloadBody.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

struct UHttpResult {
    bool ok = false;         // success status and the whole body arrived
    int status = 0;          // HTTP status, 0 when none came
    QString error;           // why it failed, for the log
    QByteArray body;         // the body when no sink was given
    qint64 received = 0;     // body bytes received
    qint64 total = -1;       // the announced content length, -1 when none
    bool sinkFailed = false; // the body could not be written to the sink
    bool tooLong = false;    // the body passed its cap
    QByteArray sha256;       // of the body received
};

class UHttpGet : public QObject
{
    Q_OBJECT
public:
    static constexpr int ConnectTimeoutMs = 4000;     // until the answer head
    static constexpr int StallTimeoutMs = 5000;       // no body bytes for this long
    static constexpr int ListTimeoutMs = 15000;       // whole transfer of a small list
    static constexpr qint64 MaxListBytes = 1 << 20;   // a version list
    static constexpr qint64 MaxSignatureBytes = 4096; // a signature file
    // The bound of a whole file transfer of `size` bytes: 4 s plus the size at 16 KiB/s.
    static int fileTimeoutMs(qint64 size);

    explicit UHttpGet(QObject *parent = nullptr);
    ~UHttpGet() override;

    // Fetches `url`. With a sink the body is written to it in pieces of 1024 bytes,
    // otherwise it is collected in the result. `progress` is called after each piece.
    // `overallMs` > 0 bounds the whole transfer; `maxBytes` >= 0 caps the body while it
    // arrives (a longer one is cut off and fails at once).
    UHttpResult get(const QUrl &url, QIODevice *sink = nullptr,
                    const std::function<void(qint64, qint64)> &progress = {}, int overallMs = 0,
                    qint64 maxBytes = -1);
    // A version list: at most MaxListBytes within ListTimeoutMs.
    UHttpResult getList(const QUrl &url);
    // Ends a running transfer at once (it fails with "aborted").
    void abort();

private:
    QNetworkAccessManager *m_nam;
    QPointer<QNetworkReply> m_reply;
    bool m_aborted = false;
};

struct UMinisignKey;

// Fetches the signature url + ".minisig" (at most MaxSignatureBytes) and checks it against
// `data` (when given) or the file at `filePath`, and that its trusted comment names
// `serverPath` and `releaseCounter` (< 0: any release). False with the reason in `error` when it
// cannot be fetched, does not verify with `key`, or was made for another file or release.
bool uFetchAndVerify(UHttpGet &http, const QUrl &url, const QByteArray *data,
                     const QString &filePath, const UMinisignKey &key, const QString &serverPath,
                     qint64 releaseCounter, QString *error, QByteArray *signatureText = nullptr);
// The trusted comment of a signature that verified.
QByteArray uTrustedComment(const QByteArray &signatureText);

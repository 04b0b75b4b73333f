#include "UHttpGet.h"

#include "Minisign/UMinisign.h"
#include "ULoopbackGuard.h"
#include "UpdateList/UUpdateList.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

int UHttpGet::fileTimeoutMs(qint64 size)
{
    const qint64 ms = 4000 + std::max<qint64>(0, size) * 1000 / (16 * 1024);
    return int(std::min<qint64>(ms, 24LL * 3600 * 1000));
}

UHttpResult UHttpGet::getList(const QUrl &url)
{
    return get(url, nullptr, {}, ListTimeoutMs, MaxListBytes);
}

UHttpGet::UHttpGet(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    // Under the test suite's guard only loopback is reached, so no proxy either.
    if (ULoopbackGuard::active())
        m_nam->setProxy(QNetworkProxy::NoProxy);
}

UHttpGet::~UHttpGet() = default;

void UHttpGet::abort()
{
    m_aborted = true;
    if (m_reply)
        m_reply->abort();
}

UHttpResult UHttpGet::get(const QUrl &url, QIODevice *sink,
                          const std::function<void(qint64, qint64)> &progress, int overallMs,
                          qint64 maxBytes)
{
    UHttpResult r;
    m_aborted = false;
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        r.error = QStringLiteral("invalid address %1").arg(url.toString());
        return r;
    }
    ULoopbackGuard::check(url);
    QNetworkRequest req(url);
    req.setTransferTimeout(StallTimeoutMs);
    // Every redirect is looked at before it is followed: never from https to http, and
    // under the test suite's guard never away from loopback.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = m_nam->get(req);
    m_reply = reply;
    // Qt holds no more than this of the body before we read it.
    reply->setReadBufferSize(64 * 1024);
    UDownloadBody body(sink, maxBytes);

    QEventLoop loop;
    QTimer connectTimer, overallTimer;
    connectTimer.setSingleShot(true);
    overallTimer.setSingleShot(true);
    QString timeoutText;
    QString redirectText;
    bool headSeen = false;
    QUrl at = url;

    auto readSome = [&] {
        char chunk[1024];
        while (!body.failed() && reply->bytesAvailable() > 0) {
            const qint64 n = reply->read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            if (!body.feed(chunk, n)) {
                reply->abort();
                return;
            }
            if (progress)
                progress(body.received(), r.total);
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        headSeen = true;
        connectTimer.stop();
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        r.total = len.isValid() ? len.toLongLong() : -1;
        if (r.total >= 0 && !body.announce(r.total))
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        headSeen = true;
        connectTimer.stop();
        readSome();
    });
    connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl &to) {
        ULoopbackGuard::check(to);
        if (at.scheme() == QLatin1String("https") && to.scheme() != QLatin1String("https")) {
            redirectText = QStringLiteral("redirect to a less safe address %1 refused")
                               .arg(to.toDisplayString());
            reply->abort();
            return;
        }
        at = to;
        // The length announced was the redirect's own; the next answer brings its own.
        r.total = -1;
        emit reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&connectTimer, &QTimer::timeout, &loop, [&] {
        if (!headSeen) {
            timeoutText =
                QStringLiteral("no answer from the server within %1 ms").arg(ConnectTimeoutMs);
            reply->abort();
        }
    });
    connect(&overallTimer, &QTimer::timeout, &loop, [&] {
        timeoutText = QStringLiteral("transfer not finished within %1 ms").arg(overallMs);
        reply->abort();
    });
    connectTimer.start(ConnectTimeoutMs);
    if (overallMs > 0)
        overallTimer.start(overallMs);
    if (!reply->isFinished())
        loop.exec();
    connectTimer.stop();
    overallTimer.stop();
    if (!body.failed() && reply->error() == QNetworkReply::NoError)
        readSome();
    // The body is checked against the final answer's length, read once it has finished:
    // after a redirect the length signalled last may still be the redirect's own.
    if (reply->error() == QNetworkReply::NoError) {
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        r.total = len.isValid() ? len.toLongLong() : -1;
    }

    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.received = body.received();
    r.sinkFailed = body.sinkFailed();
    r.tooLong = body.failed() && !body.sinkFailed();
    if (body.failed()) {
        r.error = body.error();
    } else if (m_aborted) {
        r.error = QStringLiteral("aborted");
    } else if (!timeoutText.isEmpty()) {
        r.error = timeoutText;
    } else if (!redirectText.isEmpty()) {
        r.error = redirectText;
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        r.error = QStringLiteral("no data from the server within %1 ms").arg(StallTimeoutMs);
    } else if (reply->error() != QNetworkReply::NoError) {
        r.error = reply->errorString();
    } else if (r.status != 200) {
        r.error = QStringLiteral("server answered %1").arg(r.status);
    } else if (r.total >= 0 && r.received != r.total) {
        r.error = QStringLiteral("incomplete body: %1 of %2 bytes").arg(r.received).arg(r.total);
    } else {
        r.ok = true;
        r.body = body.body();
        r.sha256 = body.sha256();
    }
    reply->deleteLater();
    m_reply = nullptr;
    return r;
}

bool uFetchAndVerify(UHttpGet &http, const QUrl &url, const QByteArray *data,
                     const QString &filePath, const UMinisignKey &key, const QString &serverPath,
                     qint64 releaseCounter, QString *error, QByteArray *signatureText)
{
    const UHttpResult sig = http.get(QUrl(url.toString() + UMinisign::signatureSuffix), nullptr, {},
                                     UHttpGet::ListTimeoutMs, UHttpGet::MaxSignatureBytes);
    if (!sig.ok) {
        *error = QStringLiteral("signature not available: ") + sig.error;
        return false;
    }
    QString why;
    const bool good = data ? UMinisign::verify(*data, sig.body, key, &why)
                           : UMinisign::verifyFile(filePath, sig.body, key, &why);
    if (!good) {
        *error = QStringLiteral("signature not valid: ") + why;
        return false;
    }
    if (!UUpdateRules::trustedCommentNames(uTrustedComment(sig.body), serverPath, releaseCounter,
                                           &why)) {
        *error = QStringLiteral("signature not valid: ") + why;
        return false;
    }
    if (signatureText)
        *signatureText = sig.body;
    return true;
}

QByteArray uTrustedComment(const QByteArray &signatureText)
{
    UMinisignSignature s;
    return UMinisign::parseSignature(signatureText, &s) ? s.trustedComment : QByteArray();
}

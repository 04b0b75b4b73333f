#pragma once
// The body of a download as it arrives, apart from the network so that any sequence of
// pieces can be tried on it.

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

class QIODevice;

// The body of one transfer as it arrives in pieces: written to a sink or collected,
// hashed on the way, and cut off the moment it passes its cap (or announces more).
class UDownloadBody
{
public:
    // `maxBytes` < 0: no cap.
    UDownloadBody(QIODevice *sink, qint64 maxBytes);
    // The announced content length; false when it is above the cap.
    bool announce(qint64 length);
    // False when the piece takes the body past the cap or the sink refuses it; the body
    // then stays failed.
    bool feed(const char *data, qint64 size);
    bool failed() const { return !m_error.isEmpty(); }
    bool sinkFailed() const { return m_sinkFailed; }
    QString error() const { return m_error; }
    qint64 received() const { return m_received; }
    const QByteArray &body() const { return m_body; }
    QByteArray sha256() const;

private:
    QIODevice *m_sink;
    qint64 m_max;
    qint64 m_received = 0;
    QByteArray m_body;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QString m_error;
    bool m_sinkFailed = false;
};

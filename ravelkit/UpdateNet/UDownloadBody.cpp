#include "UDownloadBody.h"

#include <QIODevice>

UDownloadBody::UDownloadBody(QIODevice *sink, qint64 maxBytes) : m_sink(sink), m_max(maxBytes) {}

bool UDownloadBody::announce(qint64 length)
{
    if (failed())
        return false;
    if (m_max >= 0 && length > m_max) {
        m_error = QStringLiteral("the server announces %1 bytes, more than the %2 expected")
                      .arg(length)
                      .arg(m_max);
        return false;
    }
    return true;
}

bool UDownloadBody::feed(const char *data, qint64 size)
{
    if (failed())
        return false;
    if (size <= 0)
        return true;
    if (m_max >= 0 && size > m_max - m_received) {
        m_error = QStringLiteral("the body is longer than the %1 bytes expected").arg(m_max);
        return false;
    }
    if (m_sink) {
        if (m_sink->write(data, size) != size) {
            m_sinkFailed = true;
            m_error = m_sink->errorString();
            return false;
        }
    } else {
        m_body.append(data, int(size));
    }
    m_hash.addData(data, int(size));
    m_received += size;
    return true;
}

QByteArray UDownloadBody::sha256() const
{
    return m_hash.result();
}

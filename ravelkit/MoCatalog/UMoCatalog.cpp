#include "MoCatalog/UMoCatalog.h"

#include <QFile>

namespace
{
constexpr quint32 kMagic = 0x950412deu;
constexpr quint32 kMagicSwapped = 0xde120495u;

quint32 readU32(const QByteArray &d, qint64 off, bool swap)
{
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + off);
    quint32 v =
        quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
    if (swap)
        v = ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
    return v;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

bool UMoCatalog::loadData(const QByteArray &data, QString *error)
{
    m_entries.clear();
    const qint64 total = data.size();
    if (total < 28) {
        setError(error, QStringLiteral("file too short for an MO catalogue"));
        return false;
    }
    const quint32 magic = readU32(data, 0, false);
    if (magic != kMagic && magic != kMagicSwapped) {
        setError(error, QStringLiteral("not an MO catalogue"));
        return false;
    }
    const bool swap = magic == kMagicSwapped;
    if ((readU32(data, 4, swap) >> 16) != 0) { // only major revision 0 is defined
        setError(error, QStringLiteral("unknown MO revision"));
        return false;
    }
    const qint64 count = readU32(data, 8, swap);
    const qint64 origTable = readU32(data, 12, swap);
    const qint64 transTable = readU32(data, 16, swap);
    if (origTable + count * 8 > total || transTable + count * 8 > total) {
        setError(error, QStringLiteral("string tables outside the file"));
        return false;
    }
    QHash<QByteArray, QString> entries;
    entries.reserve(int(count));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 olen = readU32(data, origTable + i * 8, swap);
        const qint64 ooff = readU32(data, origTable + i * 8 + 4, swap);
        const qint64 tlen = readU32(data, transTable + i * 8, swap);
        const qint64 toff = readU32(data, transTable + i * 8 + 4, swap);
        if (ooff + olen >= total || toff + tlen >= total) { // the NUL must be inside too
            setError(error, QStringLiteral("string outside the file"));
            return false;
        }
        QByteArray key = data.mid(int(ooff), int(olen));
        const int nul = key.indexOf('\0'); // plural entries: "singular\0plural"
        if (nul >= 0)
            key.truncate(nul);
        if (key.isEmpty())
            continue; // the header entry
        QByteArray trans = data.mid(int(toff), int(tlen));
        const int tnul = trans.indexOf('\0');
        if (tnul >= 0)
            trans.truncate(tnul);
        if (trans.isEmpty())
            continue;
        entries.insert(key, QString::fromUtf8(trans));
    }
    m_entries = std::move(entries);
    return true;
}

bool UMoCatalog::loadFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        m_entries.clear();
        setError(error, f.errorString());
        return false;
    }
    return loadData(f.readAll(), error);
}

QString UMoCatalog::lookup(const QByteArray &msgid, const QByteArray &context) const
{
    if (!context.isEmpty()) {
        const auto it = m_entries.constFind(context + '\x04' + msgid);
        if (it != m_entries.constEnd())
            return it.value();
    }
    return m_entries.value(msgid);
}

UMoTranslator::UMoTranslator(QObject *parent) : QTranslator(parent) {}

bool UMoTranslator::loadDomain(const QString &localeDir, const QString &domain,
                               const QString &language)
{
    return loadFile(localeDir + QLatin1Char('/') + language + QStringLiteral("/LC_MESSAGES/") +
                    domain + QStringLiteral(".mo"));
}

bool UMoTranslator::loadFile(const QString &path)
{
    return m_catalog.loadFile(path);
}

QString UMoTranslator::translate(const char *context, const char *sourceText,
                                 const char *disambiguation, int n) const
{
    Q_UNUSED(n)
    if (!sourceText)
        return QString();
    QByteArray ctx =
        disambiguation && *disambiguation ? QByteArray(disambiguation) : QByteArray(context);
    return m_catalog.lookup(QByteArray(sourceText), ctx);
}

bool UMoTranslator::isEmpty() const
{
    return m_catalog.isEmpty();
}

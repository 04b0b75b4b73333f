#include "UMinisign.h"

#include <QFile>
#include <QList>

#include <sodium.h>

namespace
{
const char kUntrusted[] = "untrusted comment: ";
const char kTrusted[] = "trusted comment: ";
// The built-in maker's key (public half only).
const char kBuiltInKey[] = "RWRF3N5okI2mffAqfJWPTA4N190iLzUUKmFHu/sZKYF9RxWoB9JnvzR9";

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lines without their end (LF or CRLF).
QList<QByteArray> splitLines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool decodeBase64(const QByteArray &in, int expected, QByteArray *out)
{
    const auto r = QByteArray::fromBase64Encoding(in, QByteArray::AbortOnBase64DecodingErrors);
    // Only the canonical spelling: unused bits of the last group must be zero, so no
    // second text stands for the same bytes.
    if (!r || r.decoded.size() != expected || r.decoded.toBase64() != in)
        return false;
    *out = r.decoded;
    return true;
}

bool checkSignature(const QByteArray &message, const UMinisignSignature &sig,
                    const UMinisignKey &key, QString *error)
{
    if (!sodiumReady()) {
        setError(error, QStringLiteral("the crypto library did not start"));
        return false;
    }
    if (!key.isValid()) {
        setError(error, QStringLiteral("no valid public key"));
        return false;
    }
    if (sig.keyId != key.keyId) {
        setError(error, QStringLiteral("signed by another key"));
        return false;
    }
    const auto *pk = reinterpret_cast<const unsigned char *>(key.publicKey.constData());
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(sig.signature.constData()),
            reinterpret_cast<const unsigned char *>(message.constData()),
            static_cast<unsigned long long>(message.size()), pk) != 0) {
        setError(error, QStringLiteral("signature does not match the file"));
        return false;
    }
    const QByteArray global = sig.signature + sig.trustedComment;
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(sig.globalSignature.constData()),
            reinterpret_cast<const unsigned char *>(global.constData()),
            static_cast<unsigned long long>(global.size()), pk) != 0) {
        setError(error, QStringLiteral("trusted comment does not match its signature"));
        return false;
    }
    return true;
}

QByteArray blake2b512(const QByteArray &data)
{
    QByteArray out(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    return out;
}
} // namespace

QString UMinisignKey::keyIdText() const
{
    quint64 id = 0;
    for (int i = keyId.size() - 1; i >= 0; --i)
        id = (id << 8) | quint8(keyId[i]);
    return QString::number(id, 16).toUpper();
}

namespace UMinisign
{

bool parsePublicKey(const QByteArray &text, UMinisignKey *key, QString *error)
{
    QList<QByteArray> lines = splitLines(text);
    if (!lines.isEmpty() && lines.first().startsWith(kUntrusted))
        lines.removeFirst();
    if (lines.size() != 1) {
        setError(error, QStringLiteral("not a public key file"));
        return false;
    }
    QByteArray raw;
    if (!decodeBase64(lines.first().trimmed(), 2 + 8 + 32, &raw) || !raw.startsWith("Ed")) {
        setError(error, QStringLiteral("malformed public key"));
        return false;
    }
    key->keyId = raw.mid(2, 8);
    key->publicKey = raw.mid(10, 32);
    return true;
}

bool parseSignature(const QByteArray &text, UMinisignSignature *sig, QString *error)
{
    const QList<QByteArray> lines = splitLines(text);
    if (lines.size() != 4 || !lines.at(0).startsWith(kUntrusted) ||
        !lines.at(2).startsWith(kTrusted)) {
        setError(error, QStringLiteral("not a signature file"));
        return false;
    }
    QByteArray raw;
    if (!decodeBase64(lines.at(1), 2 + 8 + 64, &raw)) {
        setError(error, QStringLiteral("malformed signature"));
        return false;
    }
    const QByteArray alg = raw.left(2);
    if (alg != "Ed" && alg != "ED") {
        setError(error, QStringLiteral("unknown signature algorithm"));
        return false;
    }
    QByteArray global;
    if (!decodeBase64(lines.at(3), 64, &global)) {
        setError(error, QStringLiteral("malformed global signature"));
        return false;
    }
    sig->prehashed = alg == "ED";
    sig->keyId = raw.mid(2, 8);
    sig->signature = raw.mid(10, 64);
    sig->trustedComment = lines.at(2).mid(int(sizeof(kTrusted)) - 1);
    sig->globalSignature = global;
    return true;
}

namespace
{
// The signature parsed and the crypto library started, ready for checkSignature().
bool signatureToCheck(const QByteArray &sigText, UMinisignSignature *sig, QString *error)
{
    if (!parseSignature(sigText, sig, error))
        return false;
    if (!sodiumReady()) {
        setError(error, QStringLiteral("the crypto library did not start"));
        return false;
    }
    return true;
}
} // namespace

bool verify(const QByteArray &data, const QByteArray &sigText, const UMinisignKey &key,
            QString *error)
{
    UMinisignSignature sig;
    if (!signatureToCheck(sigText, &sig, error))
        return false;
    return checkSignature(sig.prehashed ? blake2b512(data) : data, sig, key, error);
}

bool verifyFile(const QString &path, const QByteArray &sigText, const UMinisignKey &key,
                QString *error)
{
    UMinisignSignature sig;
    if (!signatureToCheck(sigText, &sig, error))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, f.errorString());
        return false;
    }
    if (!sig.prehashed)
        return checkSignature(f.readAll(), sig, key, error);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 16);
        if (chunk.isEmpty() && f.error() != QFileDevice::NoError) {
            setError(error, f.errorString());
            return false;
        }
        crypto_generichash_update(&state,
                                  reinterpret_cast<const unsigned char *>(chunk.constData()),
                                  static_cast<unsigned long long>(chunk.size()));
    }
    QByteArray hash(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(hash.data()), hash.size());
    return checkSignature(hash, sig, key, error);
}

UMinisignKey builtInKey()
{
    UMinisignKey key;
    parsePublicKey(QByteArray(kBuiltInKey), &key);
    return key;
}

UMinisignKey installationKey(const QString &programDir, QString *error)
{
    const QString path = programDir + QLatin1Char('/') + publicKeyFileName;
    QFile f(path);
    if (!f.exists())
        return builtInKey();
    UMinisignKey key;
    QString why;
    if (!f.open(QIODevice::ReadOnly))
        why = f.errorString();
    else if (f.size() > 4096 || !parsePublicKey(f.readAll(), &key, &why))
        key = UMinisignKey();
    if (!key.isValid())
        setError(error, path + QStringLiteral(": ") +
                            (why.isEmpty() ? QStringLiteral("malformed public key") : why));
    return key;
}

} // namespace UMinisign

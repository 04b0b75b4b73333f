#pragma once
// Detached signatures in the format of the minisign tool: Ed25519 over the file itself
// (legacy "Ed") or over its BLAKE2b-512 hash ("ED"), plus a global signature over the
// signature and its trusted comment. Used by both programs to accept only files the maker
// signed.

#include <QByteArray>
#include <QString>

struct UMinisignKey {
    QByteArray keyId;     // 8 bytes, as stored (little-endian)
    QByteArray publicKey; // 32 bytes
    bool isValid() const { return keyId.size() == 8 && publicKey.size() == 32; }
    // The key id as minisign prints it (upper-case hex, no leading zeros).
    QString keyIdText() const;
};

struct UMinisignSignature {
    bool prehashed = false; // "ED": the signature covers BLAKE2b-512 of the file
    QByteArray keyId;       // 8 bytes
    QByteArray signature;   // 64 bytes
    QByteArray trustedComment;
    QByteArray globalSignature; // 64 bytes, over signature + trusted comment
};

namespace UMinisign
{
// A public key file (comment line, then the key) or the bare base64 key.
bool parsePublicKey(const QByteArray &text, UMinisignKey *key, QString *error = nullptr);
// A .minisig file: untrusted comment, signature, trusted comment, global signature.
bool parseSignature(const QByteArray &text, UMinisignSignature *sig, QString *error = nullptr);

// True when `sigText` is a valid signature of `data` by `key`, the trusted comment included.
bool verify(const QByteArray &data, const QByteArray &sigText, const UMinisignKey &key,
            QString *error = nullptr);
// The same for a file on disk (read in pieces for the prehashed form).
bool verifyFile(const QString &path, const QByteArray &sigText, const UMinisignKey &key,
                QString *error = nullptr);

// The maker's public key built into the programs.
UMinisignKey builtInKey();
// The key of an installation: the file "minisign.pub" in `programDir` when present, else
// the built-in key. A present but unreadable or malformed file gives an invalid key, so
// nothing verifies rather than falling back silently.
UMinisignKey installationKey(const QString &programDir, QString *error = nullptr);

inline const QString publicKeyFileName = QStringLiteral("minisign.pub");
inline const QString signatureSuffix = QStringLiteral(".minisig");
} // namespace UMinisign

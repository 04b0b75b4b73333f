// The signature and key readers against the minisign tool: what it signs verifies, and
// any single changed byte of the file, the signature or the trusted comment is refused.
#include "Minisign/UMinisign.h"
#include "update_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace updtest;

namespace
{
class MinisignPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(key.make(dir.path(), QStringLiteral("maker")));
        ASSERT_TRUE(UMinisign::parsePublicKey(readFile(key.pub), &pub));
    }
    // A signed file; returns its signature text.
    QByteArray signedFile(const QString &name, const QByteArray &content, bool legacy,
                          const QString &comment = QString())
    {
        const QString path = dir.filePath(name);
        writeFile(path, content);
        EXPECT_TRUE(minisignSign(key, path, legacy, comment));
        return readFile(path + QStringLiteral(".minisig"));
    }
    QTemporaryDir dir;
    SigningKey key;
    UMinisignKey pub;
};
} // namespace

TEST_F(MinisignPeer, PublicKeyFileGivesTheToolsKeyId)
{
    // The tool prints the key id in the comment of the public key file.
    const QByteArray text = readFile(key.pub);
    EXPECT_TRUE(text.contains(pub.keyIdText().toLatin1())) << text.constData();
    UMinisignKey bare;
    ASSERT_TRUE(UMinisign::parsePublicKey(text.split('\n').at(1), &bare));
    EXPECT_EQ(bare.publicKey, pub.publicKey);
}

TEST_F(MinisignPeer, BothFormsVerifyInMemoryAndFromFile)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        QByteArray content(70000, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 + (legacy ? 1 : 3));
        const QByteArray sig = signedFile(QStringLiteral("f.bin"), content, legacy);
        UMinisignSignature parsed;
        ASSERT_TRUE(UMinisign::parseSignature(sig, &parsed));
        EXPECT_EQ(parsed.prehashed, !legacy);
        QString why;
        EXPECT_TRUE(UMinisign::verify(content, sig, pub, &why)) << why.toStdString();
        EXPECT_TRUE(UMinisign::verifyFile(dir.filePath(QStringLiteral("f.bin")), sig, pub, &why))
            << why.toStdString();
    }
}

TEST_F(MinisignPeer, EverySingleByteChangeIsRefused)
{
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        const QByteArray content("zelvo device support, version 2\n");
        const QByteArray sig = signedFile(QStringLiteral("s.txt"), content, legacy,
                                          QStringLiteral("file:s.txt ver:2"));
        ASSERT_TRUE(UMinisign::verify(content, sig, pub));
        for (int i = 0; i < content.size(); ++i) {
            QByteArray changed = content;
            changed[i] = char(changed[i] ^ 0x01);
            EXPECT_FALSE(UMinisign::verify(changed, sig, pub)) << "file byte " << i;
        }
        // Every byte of the signature file but the free-text untrusted comment and the
        // line ends; a flip that leaves the base64 meaning intact cannot exist for the
        // decoded bytes, so every change must fail.
        const int untrustedEnd = sig.indexOf('\n');
        for (int i = untrustedEnd + 1; i < sig.size(); ++i) {
            if (sig[i] == '\n' || sig[i] == '\r')
                continue;
            QByteArray changed = sig;
            changed[i] = char(changed[i] ^ 0x01);
            EXPECT_FALSE(UMinisign::verify(content, changed, pub)) << "signature byte " << i;
        }
        // The trusted comment is covered by the global signature: the tool agrees.
        QByteArray otherComment = sig;
        otherComment.replace("ver:2", "ver:3");
        writeFile(dir.filePath(QStringLiteral("s.txt.minisig")), otherComment);
        EXPECT_FALSE(runTool(QStringLiteral("minisign"),
                             {QStringLiteral("-V"), QStringLiteral("-p"), key.pub,
                              QStringLiteral("-m"), dir.filePath(QStringLiteral("s.txt"))})
                         .ok);
        EXPECT_FALSE(UMinisign::verify(content, otherComment, pub));
    }
}

TEST_F(MinisignPeer, AnotherKeyOrAnotherKeyIdIsRefused)
{
    const QByteArray content("payload");
    const QByteArray sig = signedFile(QStringLiteral("k.txt"), content, false);
    SigningKey other;
    ASSERT_TRUE(other.make(dir.path(), QStringLiteral("other")));
    UMinisignKey otherPub;
    ASSERT_TRUE(UMinisign::parsePublicKey(readFile(other.pub), &otherPub));
    QString why;
    EXPECT_FALSE(UMinisign::verify(content, sig, otherPub, &why));
    EXPECT_EQ(why, QStringLiteral("signed by another key"));
    // The right key under a different id: the id alone already refuses it.
    UMinisignKey renamed = pub;
    renamed.keyId[0] = char(renamed.keyId[0] ^ 0x80);
    EXPECT_FALSE(UMinisign::verify(content, sig, renamed));
    // Another key that claims our id: the signature itself refuses it.
    UMinisignKey impostor = otherPub;
    impostor.keyId = pub.keyId;
    EXPECT_FALSE(UMinisign::verify(content, sig, impostor));
}

TEST(MinisignReader, MalformedTextsAreRefused)
{
    UMinisignKey key;
    UMinisignSignature sig;
    const QList<QByteArray> badKeys = {
        "", "untrusted comment: x\n", "untrusted comment: x\nRWQ=\n",
        "untrusted comment: x\nRWRF3N5okI2mffAqfJWPTA4N190iLzUUKmFHu/sZKYF9RxWoB9JnvzR9\nextra\n",
        // right length, wrong algorithm ("Ee")
        "untrusted comment: x\nRWVF3N5okI2mffAqfJWPTA4N190iLzUUKmFHu/sZKYF9RxWoB9JnvzR9\n"};
    for (const QByteArray &t : badKeys)
        EXPECT_FALSE(UMinisign::parsePublicKey(t, &key)) << t.constData();
    const QList<QByteArray> badSigs = {"", "untrusted comment: a\nRUQ=\ntrusted comment: b\nAAAA\n",
                                       "just text\n\n\n\n"};
    for (const QByteArray &t : badSigs)
        EXPECT_FALSE(UMinisign::parseSignature(t, &sig)) << t.constData();
    EXPECT_TRUE(UMinisign::builtInKey().isValid());
}

TEST(MinisignReader, InstallationKeyFile)
{
    QTemporaryDir dir;
    // No file: the built-in key.
    EXPECT_EQ(UMinisign::installationKey(dir.path()).publicKey, UMinisign::builtInKey().publicKey);
    // A damaged file: no key at all, rather than quietly the built-in one.
    writeFile(dir.filePath(QStringLiteral("minisign.pub")), "untrusted comment: x\ngarbage\n");
    QString why;
    EXPECT_FALSE(UMinisign::installationKey(dir.path(), &why).isValid());
    EXPECT_FALSE(why.isEmpty());
}

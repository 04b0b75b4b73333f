#include "Minisign/UMinisign.h"

#include <cstdint>
#include <cstdlib>

// Input: the first byte picks the reader; the rest is its text. For signatures, a parsed
// one must still refuse a message it was not made for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray in(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] & 1) {
        UMinisignKey key;
        if (UMinisign::parsePublicKey(in, &key) && !key.isValid())
            std::abort();
        return 0;
    }
    UMinisignSignature sig;
    if (UMinisign::parseSignature(in, &sig)) {
        if (sig.keyId.size() != 8 || sig.signature.size() != 64 || sig.globalSignature.size() != 64)
            std::abort();
    }
    // Against the built-in key: an input cannot forge a signature of this message.
    if (UMinisign::verify(QByteArray("zelvo fuzz message"), in, UMinisign::builtInKey()))
        std::abort();
    return 0;
}

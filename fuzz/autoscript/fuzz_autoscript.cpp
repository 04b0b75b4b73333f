#include "vAutoScript/vAutoScript.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

static void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = (qInstallMessageHandler(quiet), true);
    (void)once;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // A smaller unrolling limit than the product's keeps each run short.
    const int limit = 20000;
    const auto list = getParsedInstructionListFromText(text, limit);
    if (static_cast<size_t>(list.size()) > static_cast<size_t>(limit) + size + 1)
        std::abort();
    return 0;
}

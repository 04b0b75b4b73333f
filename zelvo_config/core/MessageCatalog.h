#pragma once
// The programmer's message catalogue (Simplified Chinese), found and loaded once for the
// window and the command line.

#include <QObject>

class UMoTranslator;

namespace zcore
{

// The catalogue of the run-time tree ("<program folder>/../zelvo_config/translate/locale",
// or below the program folder), loaded but not installed; null when it is not there (the
// texts then stay English).
UMoTranslator *loadMessageCatalog(QObject *parent);

} // namespace zcore

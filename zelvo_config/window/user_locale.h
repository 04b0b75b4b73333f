#pragma once

#include <QString>

// The user's interface language on Windows, where the C library's locale does not follow
// the user's settings (Qt takes the locale from the environment only on Unix).
namespace uilocale
{

// A POSIX-style locale name ("zh_CN", "en_US") for the Windows user interface language
// `languageId` (a LANGID) and the locale name Windows gives for it ("zh-CN"); the user's
// locale name ("de-DE") when the language is unknown. Empty when nothing is known.
QString localeNameFromWindows(quint16 languageId, const QString &languageName,
                              const QString &userLocaleName);

#ifdef Q_OS_WIN
// Reads the user's interface language and locale name from the system.
QString userUiLocaleName();
#endif

} // namespace uilocale

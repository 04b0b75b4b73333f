#include "user_locale.h"

#include <QStringList>

#ifdef Q_OS_WIN
// The locale-name functions came with Windows Vista.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>
#endif

namespace uilocale
{

namespace
{

constexpr quint16 kPrimaryChinese = 0x04;

// "zh-Hans-CN" and "zh-CN" become "zh_CN"; a script subtag is dropped.
QString posixName(const QString &windowsName)
{
    const QStringList parts = windowsName.trimmed().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QString out = parts.first();
    if (parts.size() > 1)
        out += QLatin1Char('_') + parts.last();
    return out;
}

// Chinese by its sub-language: Simplified for mainland China and Singapore (and the
// neutral entries), Traditional for Taiwan, Hong Kong and Macao.
QString chineseName(quint16 subLanguage)
{
    switch (subLanguage) {
    case 0x01:
    case 0x1F:
        return QStringLiteral("zh_TW");
    case 0x03:
        return QStringLiteral("zh_HK");
    case 0x04:
        return QStringLiteral("zh_SG");
    case 0x05:
        return QStringLiteral("zh_MO");
    default:
        return QStringLiteral("zh_CN");
    }
}

} // namespace

QString localeNameFromWindows(quint16 languageId, const QString &languageName,
                              const QString &userLocaleName)
{
    const quint16 primary = languageId & 0x3FF;
    const quint16 sub = languageId >> 10;
    // The language decides, whatever name the system gave for it.
    if (primary == kPrimaryChinese)
        return chineseName(sub);
    const QString fromName = posixName(languageName);
    if (primary != 0 && !fromName.isEmpty())
        return fromName;
    return posixName(userLocaleName);
}

#ifdef Q_OS_WIN
QString userUiLocaleName()
{
    const LANGID ui = GetUserDefaultUILanguage();
    wchar_t buf[LOCALE_NAME_MAX_LENGTH] = {};
    QString uiName;
    if (LCIDToLocaleName(MAKELCID(ui, SORT_DEFAULT), buf, LOCALE_NAME_MAX_LENGTH, 0) > 0)
        uiName = QString::fromWCharArray(buf);
    QString userName;
    if (GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH) > 0)
        userName = QString::fromWCharArray(buf);
    return localeNameFromWindows(quint16(ui), uiName, userName);
}
#endif

} // namespace uilocale

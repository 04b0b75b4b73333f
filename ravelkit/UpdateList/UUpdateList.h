#pragma once
// The version list Updater.xml, shared by the programmer's update check and the Updater,
// and the rules both apply to it: how versions compare, which names are set aside and
// which names may be touched at all.

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The program files of the installation. On Windows they are the .exe names; elsewhere the
// run-time tree's own names, also on the update server.
namespace UProgramNames
{
#ifdef Q_OS_WIN
inline const QString updater = QStringLiteral("Updater.exe");
inline const QString programmer = QStringLiteral("zelvo_config.exe");
#else
inline const QString updater = QStringLiteral("Updater");
inline const QString programmer = QStringLiteral("zelvo-config");
#endif
inline const QString updateList = QStringLiteral("Updater.xml");
inline const QString updateSettings = QStringLiteral("settings.json");
} // namespace UProgramNames

using UFileVersions = QVector<QPair<QString, QString>>; // name -> version, in document order

struct UUpdateList {
    QString version;
    QString setupName;
    QString execFileName;
    QString remoteProjectUrl;
    QStringList releaseNotes; // messages/message
    QStringList dataNotes;    // msgdata/message
    UFileVersions files;
};

namespace UUpdateRules
{
// Reads a version list; false when it is not XML, a required element is missing, or an
// element that is read carries no text.
bool parse(const QByteArray &xml, UUpdateList *list);

// Release versions, field by field as numbers (a missing field counts 0). Answers
// -1, 0 or 1, or 2 when either is not digits separated by dots.
int compareReleases(const QString &a, const QString &b);
// File versions in natural order: runs of digits as numbers, the rest as text. Ties are
// broken by plain text comparison. Answers -1, 0 or 1.
int compareFileVersions(const QString &a, const QString &b);

// The three names left out of every comparison: the list, the Updater program and the
// update settings (matched on the last path component).
bool isSetAside(const QString &name);
// The file map without the set-aside names (entries with an empty version stay).
UFileVersions withoutSetAside(const UFileVersions &files);

// A name from a list with "\" turned into "/".
QString slashed(const QString &name);
// True for a relative path that stays inside the program folder: not absolute, no drive,
// no "." or ".." step, no empty step.
bool isSafeName(const QString &name);
// True for a plain file name (no folder part).
bool isPlainFileName(const QString &name);

// True when the current user may write the program folder and its local list, so an
// update can replace files there. A folder installed by the system's package manager is
// not: it is updated with a newer package instead.
bool mayUpdateTree(const QString &programDir);
} // namespace UUpdateRules

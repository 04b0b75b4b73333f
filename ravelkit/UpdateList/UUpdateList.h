#pragma once
// The version list Updater.xml, shared by the programmer's update check and the Updater,
// and the rules both apply to it: how versions compare, which names are set aside and
// which names may be touched at all.

#include <QByteArray>
#include <QDateTime>
#include <QMap>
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

// What a signed list says of one file: its SHA-256 and its size. A file is accepted only
// when its bytes match both.
struct UFileDigest {
    QByteArray sha256; // 32 bytes; empty when the list gives none
    qint64 size = -1;
    bool isValid() const { return sha256.size() == 32 && size >= 0; }
};

struct UUpdateList {
    QString version;
    QString setupName;
    QString execFileName;
    QString remoteProjectUrl;
    QStringList releaseNotes; // messages/message
    QStringList dataNotes;    // msgdata/message
    UFileVersions files;
    // Beside the elements above, a published list binds everything it names:
    qint64 releaseCounter = -1;         // grows with every publish; -1 when absent
    QDateTime expires;                  // the list is not to be trusted after it; invalid: absent
    QMap<QString, UFileDigest> digests; // slashed file name -> digest
    UFileDigest updaterFile;            // the Updater program
    UFileDigest setupFile;              // the installation package

    UFileDigest digestOf(const QString &name) const;
};

// What needs updating, one answer for the programmer's question and the Updater's work.
struct UUpdatePlan {
    enum Kind { None = 0, Data = 1, Release = 2 };
    Kind kind = None;
    UFileVersions add;     // new files
    UFileVersions replace; // files with a higher version
    UFileVersions remove;  // files the release no longer lists
    // The remote list names no file while the local one does: nothing can be compared.
    bool noRemoteFiles = false;
    bool empty() const { return add.isEmpty() && replace.isEmpty() && remove.isEmpty(); }
};

namespace UUpdateRules
{
// Reads a version list; false when it is not XML, a required element is missing, or an
// element that is read carries no text.
// Also false for a file name with a control character, two entries naming the same file
// (after "\\" -> "/"; case-folded on Windows), an execFileName that is not a plain file
// name, or a malformed digest, release counter or expiry; `why` says which.
bool parse(const QByteArray &xml, UUpdateList *list, QString *why = nullptr);

// Whether a remote list may be used against the installed one at `now`: it must carry a
// release counter not below the local one, and an expiry that has not passed.
bool isFresh(const UUpdateList &local, const UUpdateList &remote, const QDateTime &now,
             QString *why);

// The difference between the installed and the published list.
UUpdatePlan plan(const UUpdateList &local, const UUpdateList &remote);

// The trusted comment of every published signature: the file's path on the server and the
// list's release counter.
QByteArray trustedComment(const QString &serverPath, qint64 releaseCounter);
// Reads such a comment; false for any other text.
bool readTrustedComment(const QByteArray &comment, QString *serverPath, qint64 *releaseCounter);
// True when `comment` is exactly that for `serverPath` and `releaseCounter` (any release when
// `releaseCounter` < 0: a file is bound to its path and, through the list, to its bytes).
bool trustedCommentNames(const QByteArray &comment, const QString &serverPath,
                         qint64 releaseCounter, QString *why);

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
// True when a name has a control character (below U+0020, or U+007F..U+009F).
bool hasControlCharacter(const QString &name);

// True when the current user may write the program folder and its local list, so an
// update can replace files there. A folder installed by the system's package manager is
// not: it is updated with a newer package instead.
bool mayUpdateTree(const QString &programDir);
} // namespace UUpdateRules

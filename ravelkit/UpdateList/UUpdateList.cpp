#include "UUpdateList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <tuple>

namespace
{
// The first element called `name` anywhere below `root`.
pugi::xml_node findAny(const pugi::xml_node &root, const char *name)
{
    return root.find_node([name](const pugi::xml_node &n) {
        return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
    });
}

bool textOf(const pugi::xml_node &n, QString *out)
{
    if (!n)
        return false;
    *out = QString::fromUtf8(n.child_value()).trimmed();
    return !out->isEmpty();
}

bool notesOf(const pugi::xml_node &root, const char *group, QStringList *out)
{
    const pugi::xml_node g = findAny(root, group);
    if (!g)
        return true;
    for (const pugi::xml_node &m : g.children("message")) {
        QString t;
        if (!textOf(m, &t))
            return false;
        out->append(t);
    }
    return true;
}

void setWhy(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

// The optional text of a direct child; false when the child is there but empty.
bool optionalText(const pugi::xml_node &parent, const char *name, QString *out)
{
    const pugi::xml_node n = parent.child(name);
    out->clear();
    return !n || textOf(n, out);
}

// <sha256> and <size> below `parent`: both or neither.
bool digestOf(const pugi::xml_node &parent, UFileDigest *d, QString *why, const QString &what)
{
    QString hash, size;
    if (!optionalText(parent, "sha256", &hash) || !optionalText(parent, "size", &size)) {
        setWhy(why, QStringLiteral("empty digest of %1").arg(what));
        return false;
    }
    if (hash.isEmpty() && size.isEmpty())
        return true;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    static const QRegularExpression dec(QStringLiteral("^[0-9]{1,15}$"));
    if (!hex.match(hash).hasMatch() || !dec.match(size).hasMatch()) {
        setWhy(why, QStringLiteral("malformed digest of %1").arg(what));
        return false;
    }
    d->sha256 = QByteArray::fromHex(hash.toLatin1());
    d->size = size.toLongLong();
    return true;
}

QString nameKey(const QString &name)
{
    const QString s = UUpdateRules::slashed(name);
#ifdef Q_OS_WIN
    return s.toCaseFolded();
#else
    return s;
#endif
}

bool fieldsOf(const QString &v, QVector<qulonglong> *fields)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    if (!re.match(v).hasMatch())
        return false;
    for (const QString &f : v.split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = f.toULongLong(&ok);
        if (!ok)
            return false;
        fields->append(n);
    }
    return true;
}
} // namespace

UFileDigest UUpdateList::digestOf(const QString &name) const
{
    return digests.value(UUpdateRules::slashed(name));
}

namespace UUpdateRules
{

bool parse(const QByteArray &xml, UUpdateList *list, QString *why)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), size_t(xml.size()))) {
        setWhy(why, QStringLiteral("not XML"));
        return false;
    }
    UUpdateList l;
    if (!textOf(findAny(doc, "version"), &l.version) ||
        !textOf(findAny(doc, "setupName"), &l.setupName) ||
        !textOf(findAny(doc, "execFileName"), &l.execFileName) ||
        !textOf(findAny(doc, "remoteProjectUrl"), &l.remoteProjectUrl)) {
        setWhy(why, QStringLiteral("a required element is missing or empty"));
        return false;
    }
    if (!notesOf(doc, "messages", &l.releaseNotes) || !notesOf(doc, "msgdata", &l.dataNotes)) {
        setWhy(why, QStringLiteral("an empty message"));
        return false;
    }
    if (!isPlainFileName(l.execFileName) || hasControlCharacter(l.execFileName)) {
        setWhy(why, QStringLiteral("the program to start is not a file of the program folder"));
        return false;
    }
    if (const pugi::xml_node c = findAny(doc, "releaseCounter")) {
        QString t;
        static const QRegularExpression dec(QStringLiteral("^[0-9]{1,18}$"));
        if (!textOf(c, &t) || !dec.match(t).hasMatch()) {
            setWhy(why, QStringLiteral("malformed release counter"));
            return false;
        }
        l.releaseCounter = t.toLongLong();
    }
    if (const pugi::xml_node e = findAny(doc, "expires")) {
        QString t;
        if (textOf(e, &t))
            l.expires = QDateTime::fromString(t, Qt::ISODate);
        if (!l.expires.isValid() || !t.endsWith(QLatin1Char('Z'))) {
            setWhy(why, QStringLiteral("malformed expiry"));
            return false;
        }
    }
    for (const auto &[tag, digest, what] :
         {std::tuple<const char *, UFileDigest *, const char *>{"updaterFile", &l.updaterFile,
                                                                "the Updater program"},
          {"setupFile", &l.setupFile, "the installation package"}}) {
        const pugi::xml_node n = findAny(doc, tag);
        if (n && !digestOf(n, digest, why, QString::fromLatin1(what)))
            return false;
    }
    const pugi::xml_node files = findAny(doc, "files");
    if (files) {
        QSet<QString> seen;
        for (const pugi::xml_node &f : files.children("file")) {
            QString name, ver;
            if (!textOf(f.child("name"), &name) || !textOf(f.child("ver"), &ver)) {
                setWhy(why, QStringLiteral("a file entry without name or version"));
                return false;
            }
            if (hasControlCharacter(name) || hasControlCharacter(ver)) {
                setWhy(why,
                       QStringLiteral("a control character in the file name %1")
                           .arg(QString::fromLatin1(name.toUtf8().toPercentEncoding("/\\ ._-"))));
                return false;
            }
            const QString key = nameKey(name);
            if (seen.contains(key)) {
                setWhy(why, QStringLiteral("the file %1 is listed twice").arg(name));
                return false;
            }
            seen.insert(key);
            UFileDigest d;
            if (!digestOf(f, &d, why, name))
                return false;
            if (d.isValid())
                l.digests.insert(slashed(name), d);
            l.files.append({name, ver});
        }
    }
    *list = l;
    return true;
}

bool isFresh(const UUpdateList &local, const UUpdateList &remote, const QDateTime &now,
             QString *why)
{
    if (remote.releaseCounter < 0) {
        setWhy(why, QStringLiteral("the list carries no release counter"));
        return false;
    }
    if (remote.releaseCounter < local.releaseCounter) {
        setWhy(why, QStringLiteral("the list's release %1 is older than the installed release %2")
                        .arg(remote.releaseCounter)
                        .arg(local.releaseCounter));
        return false;
    }
    if (!remote.expires.isValid()) {
        setWhy(why, QStringLiteral("the list carries no expiry"));
        return false;
    }
    if (now > remote.expires) {
        setWhy(why, QStringLiteral("the list expired at %1")
                        .arg(remote.expires.toUTC().toString(Qt::ISODate)));
        return false;
    }
    return true;
}

UUpdatePlan plan(const UUpdateList &local, const UUpdateList &remote)
{
    UUpdatePlan p;
    const int order = compareReleases(local.version, remote.version);
    if (order == -1) {
        p.kind = UUpdatePlan::Release;
        return p;
    }
    // An older remote release, or versions that are not numbers, ask for nothing: the data
    // route would bring back that release's files.
    if (order != 0)
        return p;
    const UFileVersions localFiles = withoutSetAside(local.files);
    const UFileVersions remoteFiles = withoutSetAside(remote.files);
    if (!localFiles.isEmpty() && remoteFiles.isEmpty()) {
        p.noRemoteFiles = true;
        return p;
    }
    UFileVersions rest = localFiles;
    for (const auto &r : remoteFiles) {
        int at = -1;
        for (int i = 0; i < rest.size(); ++i) {
            if (nameKey(rest[i].first) == nameKey(r.first)) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            p.add.append(r);
            continue;
        }
        // Natural order: version 10 replaces version 9; a lower version replaces nothing.
        if (compareFileVersions(r.second, rest[at].second) > 0)
            p.replace.append(r);
        rest.removeAt(at);
    }
    p.remove = rest;
    if (!p.empty())
        p.kind = UUpdatePlan::Data;
    return p;
}

QByteArray trustedComment(const QString &serverPath, qint64 releaseCounter)
{
    return QByteArrayLiteral("zelvo-update release=") + QByteArray::number(releaseCounter) +
           QByteArrayLiteral(" path=") + serverPath.toUtf8();
}

bool readTrustedComment(const QByteArray &comment, QString *serverPath, qint64 *releaseCounter)
{
    static const QRegularExpression re(
        QStringLiteral("^zelvo-update release=([0-9]{1,18}) path=(.+)$"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(comment));
    if (!m.hasMatch())
        return false;
    *releaseCounter = m.captured(1).toLongLong();
    *serverPath = m.captured(2);
    return trustedComment(*serverPath, *releaseCounter) == comment;
}

bool trustedCommentNames(const QByteArray &comment, const QString &serverPath,
                         qint64 releaseCounter, QString *why)
{
    QString path;
    qint64 release = -1;
    if (readTrustedComment(comment, &path, &release) && path == serverPath &&
        (releaseCounter < 0 || release == releaseCounter))
        return true;
    setWhy(why, releaseCounter < 0
                    ? QStringLiteral("the signature is for \"%1\", not for %2")
                          .arg(QString::fromUtf8(comment).left(200), serverPath)
                    : QStringLiteral("the signature is for \"%1\", not for %2 of release %3")
                          .arg(QString::fromUtf8(comment).left(200), serverPath)
                          .arg(releaseCounter));
    return false;
}

int compareReleases(const QString &a, const QString &b)
{
    QVector<qulonglong> fa, fb;
    if (!fieldsOf(a, &fa) || !fieldsOf(b, &fb))
        return 2;
    const int n = std::max(fa.size(), fb.size());
    for (int i = 0; i < n; ++i) {
        const qulonglong x = i < fa.size() ? fa[i] : 0;
        const qulonglong y = i < fb.size() ? fb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int compareFileVersions(const QString &a, const QString &b)
{
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            int ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the runs as numbers without converting: strip leading zeros, then
            // the longer run is larger, else the text decides.
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra[0] == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb[0] == QLatin1Char('0'))
                rb = rb.mid(1);
            if (ra.size() != rb.size())
                return ra.size() < rb.size() ? -1 : 1;
            const int c = ra.compare(rb);
            if (c != 0)
                return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    const int c = QString::compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isSetAside(const QString &name)
{
    const QString last = slashed(name).section(QLatin1Char('/'), -1);
    return last == UProgramNames::updateList || last == UProgramNames::updater ||
           last == UProgramNames::updateSettings;
}

UFileVersions withoutSetAside(const UFileVersions &files)
{
    UFileVersions out;
    for (const auto &f : files) {
        if (isSetAside(f.first) && !f.second.isEmpty())
            continue;
        out.append(f);
    }
    return out;
}

QString slashed(const QString &name)
{
    QString s = name;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

bool isSafeName(const QString &name)
{
    const QString s = slashed(name);
    if (s.isEmpty() || s.startsWith(QLatin1Char('/')) || s.contains(QLatin1Char(':')))
        return false;
    for (const QString &step : s.split(QLatin1Char('/'))) {
        if (step.isEmpty() || step == QLatin1String(".") || step == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isPlainFileName(const QString &name)
{
    return isSafeName(name) && !slashed(name).contains(QLatin1Char('/'));
}

bool hasControlCharacter(const QString &name)
{
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return true;
    }
    return false;
}

bool mayUpdateTree(const QString &programDir)
{
    const QFileInfo dir(programDir);
    const QFileInfo list(QDir(programDir).filePath(UProgramNames::updateList));
    return dir.isDir() && dir.isWritable() && (!list.exists() || list.isWritable());
}

} // namespace UUpdateRules

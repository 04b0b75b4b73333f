#include "UUpdateList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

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

namespace UUpdateRules
{

bool parse(const QByteArray &xml, UUpdateList *list)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), size_t(xml.size())))
        return false;
    UUpdateList l;
    if (!textOf(findAny(doc, "version"), &l.version) ||
        !textOf(findAny(doc, "setupName"), &l.setupName) ||
        !textOf(findAny(doc, "execFileName"), &l.execFileName) ||
        !textOf(findAny(doc, "remoteProjectUrl"), &l.remoteProjectUrl))
        return false;
    if (!notesOf(doc, "messages", &l.releaseNotes) || !notesOf(doc, "msgdata", &l.dataNotes))
        return false;
    const pugi::xml_node files = findAny(doc, "files");
    if (files) {
        for (const pugi::xml_node &f : files.children("file")) {
            QString name, ver;
            if (!textOf(f.child("name"), &name) || !textOf(f.child("ver"), &ver))
                return false;
            l.files.append({name, ver});
        }
    }
    *list = l;
    return true;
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

bool mayUpdateTree(const QString &programDir)
{
    const QFileInfo dir(programDir);
    const QFileInfo list(QDir(programDir).filePath(UProgramNames::updateList));
    return dir.isDir() && dir.isWritable() && (!list.exists() || list.isWritable());
}

} // namespace UUpdateRules

#include "UpdateList/UUpdateList.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace UUpdateRules;

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}
} // namespace

// Input: a version list. A list that is read names no file twice, no name with a control
// character, a plain program file and only well-formed digests; compared with itself it
// asks for nothing; the version and name rules answer consistently on what it holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), int(size));
    UUpdateList l;
    QString why;
    if (!parse(in, &l, &why)) {
        check(!why.isEmpty());
    } else {
        check(isPlainFileName(l.execFileName) && !hasControlCharacter(l.execFileName));
        QSet<QString> names;
        for (const auto &f : l.files) {
            check(!hasControlCharacter(f.first) && !f.second.isEmpty());
            check(!names.contains(slashed(f.first)));
            names.insert(slashed(f.first));
            if (isSafeName(f.first)) {
                const QStringList steps = slashed(f.first).split(QLatin1Char('/'));
                check(!steps.contains(QStringLiteral("..")) && !steps.contains(QString()));
            }
            check(compareFileVersions(f.second, f.second) == 0);
        }
        for (auto it = l.digests.cbegin(); it != l.digests.cend(); ++it)
            check(it.value().isValid() && names.contains(it.key()));
        const UUpdatePlan same = plan(l, l);
        check(same.empty() && same.kind == UUpdatePlan::None);
        const int r = compareReleases(l.version, l.version);
        check(r == 0 || r == 2);
        for (int i = 0; i + 1 < l.files.size(); ++i) {
            const QString &a = l.files[i].second, &b = l.files[i + 1].second;
            check(compareFileVersions(a, b) == -compareFileVersions(b, a));
        }
    }
    // The same bytes as a trusted comment: read only when they are one we would write.
    QString path;
    qint64 release = 0;
    if (readTrustedComment(in, &path, &release))
        check(trustedComment(path, release) == in && trustedCommentNames(in, path, -1, nullptr));
    return 0;
}

// User settings readers: any usrSetting.xml is loaded or replaced by the template, and any
// settings.json text goes through the comment rule and the JSON reader, without a crash.
#include "usetting/usetting.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace
{
const char kTemplate[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setting>\n"
                         "<Language name=\"\"/><devName name=\"\"/>"
                         "<debugTool name=\"\" interface=\"\" speed=\"\" resetType=\"\"/>"
                         "<sirvane><devName/><serialPort baudrate=\"\" comName=\"\"/></sirvane>"
                         "</Setting>\n";

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QString file = dir.filePath(QStringLiteral("usrSetting.xml"));
    const QString tmpl = dir.filePath(QStringLiteral("setting.xml"));
    if (!write(tmpl, kTemplate) || !write(file, input))
        return 0;
    {
        UsrSetting s(false, nullptr, file, tmpl);
        if (!s.hasError)
            s.changeMccParsFilePath(QStringLiteral("/tmp/x.bin"));
    }
    QFile::remove(file);
    const QString cleaned = UsettingWindow::removeComments(QString::fromUtf8(input));
    QJsonDocument::fromJson(cleaned.toUtf8());
    return 0;
}

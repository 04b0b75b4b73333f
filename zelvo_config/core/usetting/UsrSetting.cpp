#include "usetting/UsrSetting.h"

#include "usr_def.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace
{

// Plain pugixml search that walks the subtree in document order; the first match wins.
pugi::xml_node findBelow(const pugi::xml_node &from, const char *name)
{
    return from.find_node(
        [name](const pugi::xml_node &n) { return std::strcmp(n.name(), name) == 0; });
}

QString attr(const pugi::xml_node &n, const char *name)
{
    return QString::fromUtf8(n.attribute(name).value());
}

void setAttr(pugi::xml_node n, const char *name, const QString &value)
{
    pugi::xml_attribute a = n.attribute(name);
    if (!a)
        a = n.append_attribute(name);
    a.set_value(value.toUtf8().constData());
}

} // namespace

namespace usersettings
{

// Copies a template; the copy must stay writable even when the shipped tree is read-only.
QString copyTemplate(const QString &from, const QString &to)
{
    if (!QFile::exists(from))
        return QStringLiteral("No such file or directory");
    QFile src(from);
    if (!src.copy(to))
        return src.errorString();
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner |
                                  QFileDevice::ReadOwner);
    return QString();
}

// Moves a damaged file aside as "<file>.bad" (replacing an older copy) so that what the
// user had stored can still be recovered by hand. The copy's path, or empty on failure.
QString keepDamagedFile(const QString &path)
{
    const QString bad = path + QStringLiteral(".bad");
    if (QFileInfo::exists(bad) && !QFile::remove(bad))
        return QString();
    return QFile::rename(path, bad) ? bad : QString();
}

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace usersettings

using namespace usersettings;

const QStringList UsrSetting::supportedLanguages = {QStringLiteral("zh_cn"), QStringLiteral("en")};
const QStringList UsrSetting::supportedDebugTools = {QStringLiteral("JLink")};
const QStringList UsrSetting::supportedInterfaces = {QStringLiteral("SWD"), QStringLiteral("JTAG"),
                                                     QStringLiteral("cJTAG")};

UsrSetting::UsrSetting(bool signalEn, QObject *parent, const QString &settingFile,
                       const QString &templateFile)
    : QObject(parent), signal_en(signalEn),
      m_file(settingFile.isEmpty() ? usr_def::usrSettingFile() : settingFile),
      m_template(templateFile.isEmpty() ? usr_def::usrSettingFileTmp : templateFile)
{
    createUsrSettingFile(false);
    if (baseSoupInit()) {
        loadLanguage();
        loadDevName();
        loadDebugToolInfo();
        laodMccParametersFilePath();
        hasError = false;
        return;
    }
    // A damaged or incomplete file is replaced by the template; the damaged one is kept
    // beside it.
    if (QFileInfo::exists(m_file))
        damagedFileCopy = keepDamagedFile(m_file);
    if (createUsrSettingFile(true)) {
        hasError = false;
        m_doc.reset();
        parseFile(m_doc);
    }
}

void UsrSetting::errEmit(const QString &text)
{
    if (signal_en)
        emit err_out(text);
    else
        QTextStream(stdout) << "[ err ] UsrSetting: " << text << ".\n";
}

pugi::xml_node UsrSetting::settingNode() const
{
    return findBelow(m_doc, "Setting");
}

bool UsrSetting::createUsrSettingFile(bool forceCreate)
{
    const QFileInfo fi(m_file);
    if (fi.exists()) {
        if (!forceCreate)
            return true;
        QFile f(m_file);
        if (!f.remove()) {
            errEmit(QStringLiteral("Cannot remove the user settings file %1: %2")
                        .arg(m_file, f.errorString()));
            return false;
        }
    }
    const QString dir = fi.absolutePath();
    if (!QDir().mkpath(dir)) {
        errEmit(tr("Failed to create %1: %2!").arg(dir, QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    const QString err = copyTemplate(m_template, m_file);
    if (!err.isEmpty()) {
        errEmit(tr("Failed to copy %1: %2!").arg(m_template, err));
        return false;
    }
    return true;
}

bool UsrSetting::parseFile(pugi::xml_document &doc)
{
    QFile f(m_file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    const pugi::xml_parse_result r = doc.load_buffer(data.constData(), size_t(data.size()),
                                                     pugi::parse_default, pugi::encoding_utf8);
    if (!r)
        damageReason = tr("%1 at offset %2").arg(QString::fromUtf8(r.description())).arg(r.offset);
    else if (!doc.first_child())
        damageReason = tr("the file is empty");
    return bool(r) && doc.first_child();
}

bool UsrSetting::baseSoupInit()
{
    if (!QFileInfo::exists(m_file)) {
        errEmit(tr("%1 does not exist!").arg(m_file));
        return false;
    }
    m_doc.reset();
    if (!parseFile(m_doc))
        return false;
    if (!baseSoupCheck(m_doc)) {
        damageReason = tr("a required element or attribute is missing or has a value that is "
                          "not supported");
        return false;
    }
    return true;
}

bool UsrSetting::baseSoupCheck(const pugi::xml_document &doc)
{
    const pugi::xml_node setting = findBelow(doc, "Setting");
    if (!setting)
        return false;
    const pugi::xml_node lang = findBelow(setting, "Language");
    if (!lang || !lang.attribute("name"))
        return false;
    const QString langName = attr(lang, "name");
    if (!langName.isEmpty() && !supportedLanguages.contains(langName))
        return false;
    const pugi::xml_node dev = findBelow(setting, "devName");
    if (!dev || !dev.attribute("name"))
        return false;
    const pugi::xml_node tool = findBelow(setting, "debugTool");
    if (!tool || !tool.attribute("interface"))
        return false;
    const QString iface = attr(tool, "interface");
    if (!iface.isEmpty() && !supportedInterfaces.contains(iface))
        return false;
    if (!tool.attribute("name"))
        return false;
    const QString toolName = attr(tool, "name");
    if (!toolName.isEmpty() && !supportedDebugTools.contains(toolName))
        return false;
    if (!tool.attribute("resetType") || !tool.attribute("speed"))
        return false;
    const pugi::xml_node sirvane = findBelow(setting, "sirvane");
    if (!sirvane)
        return false;
    return sirvaneSoupCheck(sirvane);
}

bool UsrSetting::sirvaneSoupCheck(const pugi::xml_node &sirvane)
{
    if (!findBelow(sirvane, "devName"))
        return false;
    const pugi::xml_node port = findBelow(sirvane, "serialPort");
    return port && port.attribute("baudrate") && port.attribute("comName");
}

bool UsrSetting::saveSetting()
{
    // Fresh declaration so the file always reads version 1.0, UTF-8.
    pugi::xml_node decl = m_doc.first_child();
    if (decl.type() == pugi::node_declaration)
        m_doc.remove_child(decl);
    decl = m_doc.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    std::ostringstream out;
    m_doc.save(out, "    ", pugi::format_default, pugi::encoding_utf8);
    const std::string text = out.str();
    QString error;
    if (!writeAtomically(m_file, QByteArray(text.data(), int(text.size())), &error)) {
        errEmit(error);
        return false;
    }
    return true;
}

bool UsrSetting::changeLanguage(const QString &lang)
{
    language = lang;
    pugi::xml_node n = findBelow(settingNode(), "Language");
    if (!n) {
        errEmit(tr("%1 does not exist!").arg(QStringLiteral("Language")));
        return false;
    }
    setAttr(n, "name", lang);
    return saveSetting();
}

bool UsrSetting::changeDevName(const QString &name)
{
    devName = name;
    pugi::xml_node n = findBelow(settingNode(), "devName");
    if (!n) {
        errEmit(tr("%1 does not exist!").arg(QStringLiteral("devName")));
        return false;
    }
    setAttr(n, "name", name);
    return saveSetting();
}

bool UsrSetting::changeDebugToolInfo(const QString &tool, const QString &interface,
                                     const QString &speed, const QString &resetType)
{
    debugTool = tool;
    debugInterface = interface;
    debugInterfaceSpeed = speed;
    debugResetType = resetType;
    pugi::xml_node n = findBelow(settingNode(), "debugTool");
    if (!n) {
        errEmit(tr("%1 does not exist!").arg(QStringLiteral("debugTool")));
        return false;
    }
    setAttr(n, "name", tool);
    setAttr(n, "interface", interface);
    setAttr(n, "speed", speed);
    setAttr(n, "resetType", resetType);
    return saveSetting();
}

bool UsrSetting::changeMccParsFilePath(const QString &path)
{
    mccParameterFilePath = path;
    pugi::xml_node setting = settingNode();
    if (!setting) {
        errEmit(tr("%1 does not exist!").arg(QStringLiteral("Setting")));
        return false;
    }
    pugi::xml_node n = findBelow(setting, "MccParsFilePath");
    if (!n)
        n = setting.append_child("MccParsFilePath");
    setAttr(n, "path", path);
    return saveSetting();
}

void UsrSetting::loadLanguage()
{
    language = attr(findBelow(settingNode(), "Language"), "name");
}

void UsrSetting::loadDevName()
{
    devName = attr(findBelow(settingNode(), "devName"), "name");
}

void UsrSetting::loadDebugToolInfo()
{
    const pugi::xml_node n = findBelow(settingNode(), "debugTool");
    debugTool = attr(n, "name");
    debugInterface = attr(n, "interface");
    debugInterfaceSpeed = attr(n, "speed");
    debugResetType = attr(n, "resetType");
}

void UsrSetting::laodMccParametersFilePath()
{
    mccParameterFilePath = attr(findBelow(settingNode(), "MccParsFilePath"), "path");
}

UsrSetting::Saved UsrSetting::readSaved(const QString &settingFile)
{
    Saved s;
    pugi::xml_document doc;
    QFile f(settingFile.isEmpty() ? usr_def::usrSettingFile() : settingFile);
    if (!f.open(QIODevice::ReadOnly))
        return s;
    const QByteArray data = f.readAll();
    if (!doc.load_buffer(data.constData(), size_t(data.size()), pugi::parse_default,
                         pugi::encoding_utf8))
        return s;
    const pugi::xml_node setting = findBelow(doc, "Setting");
    s.language = attr(findBelow(setting, "Language"), "name");
    s.devName = attr(findBelow(setting, "devName"), "name");
    return s;
}

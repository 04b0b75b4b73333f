#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include <pugixml.hpp>

// How often the update check runs; stored as the boolean "perweekCheckVer".
enum UpdateCheckType { Week = 0, Startup = 1 };

// The user settings file usrSetting.xml: language, last device, probe, interface, speed,
// reset type and the last multi-core parameters file. Every change is saved at once.
class UsrSetting : public QObject
{
    Q_OBJECT
public:
    static const QStringList supportedLanguages;  // "zh_cn", "en"
    static const QStringList supportedDebugTools; // "JLink"
    // "SWD", "JTAG" and "cJTAG": the window offers cJTAG and saves it at a connection, so
    // refusing it here would throw every setting away at the next start.
    static const QStringList supportedInterfaces;

    // Empty paths take the per-user file and the shipped template of usr_def.
    explicit UsrSetting(bool signalEn = true, QObject *parent = nullptr,
                        const QString &settingFile = QString(),
                        const QString &templateFile = QString());

    // The language and device the window saved, read without creating or repairing the file
    // (for the command line); empty where the file or the entry is not there.
    struct Saved {
        QString language;
        QString devName;
    };
    static Saved readSaved(const QString &settingFile = QString());

    bool createUsrSettingFile(bool forceCreate = false);
    bool saveSetting();
    bool changeLanguage(const QString &lang = QStringLiteral("en"));
    bool changeDevName(const QString &name);
    bool changeDebugToolInfo(const QString &tool, const QString &interface, const QString &speed,
                             const QString &resetType = QStringLiteral("0"));
    bool changeMccParsFilePath(const QString &path);

    void loadLanguage();
    void loadDevName();
    void loadDebugToolInfo();
    void laodMccParametersFilePath();

    bool baseSoupInit();
    bool baseSoupCheck(const pugi::xml_document &doc);
    bool sirvaneSoupCheck(const pugi::xml_node &sirvane);

    QString settingFilePath() const { return m_file; }

    QString language;
    QString devName;
    QString debugTool;
    QString debugInterface;
    QString debugInterfaceSpeed;
    QString debugResetType;
    QString mccParameterFilePath;
    bool hasError = true;
    bool signal_en = true;
    // Set when a damaged file was replaced by the template: where the damaged file was
    // kept and what was wrong with it.
    QString damagedFileCopy;
    QString damageReason;

signals:
    void err_out(const QString &text);

private:
    void errEmit(const QString &text);
    pugi::xml_node settingNode() const;
    bool parseFile(pugi::xml_document &doc);

    QString m_file;
    QString m_template;
    pugi::xml_document m_doc;
};

// File helpers of the settings files, shared with the settings window.
namespace usersettings
{
// Copies a template, writable even from a read-only tree; an error text, or empty.
QString copyTemplate(const QString &from, const QString &to);
// Moves a damaged file aside as "<file>.bad"; the copy's path, or empty on failure.
QString keepDamagedFile(const QString &path);
bool writeAtomically(const QString &path, const QByteArray &data, QString *error);
} // namespace usersettings

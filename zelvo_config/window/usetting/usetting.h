#pragma once

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

#include <pugixml.hpp>

namespace Ui
{
class uSetting;
}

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

// The settings window: how often the update check runs. Reads and edits settings.json
// line by line so that its comments and layout survive.
class UsettingWindow : public QFrame
{
    Q_OBJECT
public:
    static constexpr int CheckUpdateWeekly = 0;
    static constexpr int CheckUpdateAtStartup = 1;

    explicit UsettingWindow(const QString &title = QStringLiteral("Setting"),
                            const QIcon &icon = QIcon(), QWidget *parent = nullptr);
    ~UsettingWindow() override;

    QVariantMap getUpdateSetting();
    bool updateTimeStampForLastUpdateCheck();
    void modifyPar_ifCheckOnceAWeek();
    void setNoCheckForUpdateThisWeek();

    // The comment rule of settings.json, line by line.
    static QString removeComments(const QString &text);

    Ui::uSetting *form() const { return ui; }

    // Set when a damaged settings.json was replaced by the sample: where the damaged file
    // was kept and what was wrong with it.
    QString damagedFileCopy;
    QString damageReason;

signals:
    void msgOut(const QString &text);
    void errOut(const QString &text);

public slots:
    void saveAction();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool ensureUpdateSettingFile(bool replace);
    bool writePerweek(bool onceAWeek);
    bool editLines(const QString &key, const std::function<QString(const QString &)> &edit,
                   QString *error);

    Ui::uSetting *ui;
};

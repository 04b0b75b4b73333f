#pragma once

#include "usetting/UsrSetting.h"

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QVariantMap>

namespace Ui
{
class uSetting;
}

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

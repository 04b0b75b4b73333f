// The start-up update check: whether the user is asked, the question, and the start of
// the Updater.
#include "zelvo_config.h"

#include "ProcessCtl/UProcessControl.h"
#include "UpdateList/UUpdateList.h"
#include "online_update/Updater_compare.h"
#include "uCheckBoxMsg/ucheckboxmsg.h"
#include "usetting/usetting.h"
#include "usr_def.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>

void McuProgrammer::watchIsUpdate()
{
    const QVariantMap setting = m_settingWindow->getUpdateSetting();
    const bool weekly = setting.value(QStringLiteral("perweekCheckVer"), true).toBool();
    if (!weekly) {
        getUpdateData();
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 last = setting.value(QStringLiteral("lastUpdateVerTimestamp"), QStringLiteral("0"))
                            .toString()
                            .toLongLong();
    if (now - last >= usr_def::SecondsOneWeek) {
        m_settingWindow->updateTimeStampForLastUpdateCheck();
        getUpdateData();
    }
}

void McuProgrammer::getUpdateData()
{
    if (!m_onlineUpdate)
        return;
    m_onlineUpdate->checkUpdate();
    for (const QString &why : m_onlineUpdate->refusals)
        err_show(why);
    const QVariantMap result = m_onlineUpdate->compare_result;
    const int kind = result.value(QStringLiteral("update_type"), 0).toInt();
    if (kind == 0)
        return;
    // An installation the user may not write (a system package) cannot be updated from
    // here; nothing is asked and the Updater is not started.
    if (!UUpdateRules::mayUpdateTree(m_onlineUpdate->current_file_path)) {
        err_show(tr("An update is available, but you may not write the installation folder %1. "
                    "Install the newer zelvo-config package instead (sudo apt install "
                    "./zelvo-config_*.deb).")
                     .arg(m_onlineUpdate->current_file_path));
        return;
    }
    const QString notes =
        kind == 1 ? m_onlineUpdate->remote_msgData : m_onlineUpdate->remote_msgVer;
    QString body;
    for (const QString &line : notes.trimmed().split(QLatin1Char('\n')))
        body += QStringLiteral("<p><span style=\" font-size:10pt;\">  ") + line +
                QStringLiteral("</span></p>");
    const QString title =
        kind == 1 ? tr("Data needs to be updated:")
                  : tr("Discovering new version %1:").arg(m_onlineUpdate->remote_version);
    const QString header = QStringLiteral("<p><span style=\" font-size:12pt;\">") + title +
                           QStringLiteral("<br></span></p>");
    const QString html =
        QStringLiteral("<html><head/><body>") + header + body + QStringLiteral("</body></html>");

    UCheckBoxMsg box(
        true, tr("Update"), tr("Cancel"),
        {{QStringLiteral("cbNoCheckThisWeek"), 0, tr("Don't check for updates again this week")}},
        this);
    box.setWindowIcon(windowIcon());
    const int answer = box.ushow(tr("Update Check"), html);
    if (answer == 1) {
        runUpdate();
        return;
    }
    for (const auto &state : box.getCheckBoxsState()) {
        if (state.first == QLatin1String("cbNoCheckThisWeek") && state.second == Qt::Checked)
            m_settingWindow->setNoCheckForUpdateThisWeek();
    }
}

void McuProgrammer::runUpdate()
{
    const QString dir = m_onlineUpdate ? m_onlineUpdate->current_file_path : QDir::currentPath();
    const QString exePath = QDir(dir).absoluteFilePath(usr_def::updaterExePath);
    const QString configJsonPath = usr_def::updaterSettingFilePath();
    if (usr_def::consoleDiagnostics()) {
        std::printf("[ msg ] main: exePath: %s\n", exePath.toLocal8Bit().constData());
        std::printf("[ msg ] main: configJsonPath: %s\n", configJsonPath.toLocal8Bit().constData());
        std::fflush(stdout);
    }

    // Only the maker's own Updater may replace the installation's files.
    QString why;
    const bool trusted = m_onlineUpdate && m_onlineUpdate->updaterTrusted(exePath, &why);
    if (!trusted) {
        if (why.isEmpty())
            why = QStringLiteral("no update check ran");
        err_show(tr("Error checking for updates: %1!").arg(exePath + QStringLiteral(": ") + why));
        return;
    }
    const UProcessControl::Result started =
        UProcessControl::instance().startDetached(exePath, {configJsonPath}, dir, true);
    if (!started.ok) {
        err_show(tr("Error checking for updates: %1!").arg(started.error));
        return;
    }
    close();
}

// Menus, help dialogs, the Tools page and the language switch.
#include "zelvo_config.h"

#include "ProcessCtl/UProcessControl.h"
#include "jlink_patch/jlinkpatch.h"
#include "ui_mainUI.h"
#include "usetting/usetting.h"
#include "usr_def.h"
#include "utext_show_box/utextshow.h"

#include "umsg_box/uinfo.h"

#include <QFile>
#include <QFileInfo>

void McuProgrammer::changeLanguageTo(const QString &language)
{
    if (m_usrSetting->changeLanguage(language)) {
        infoBox(tr("Info"), tr("Language setting succeeded, click [Yes] to restart this software!"),
                tr("Yes"), QIcon(QStringLiteral(":/img/img/提示.png")), true);
        restartZelvoConfig();
    } else {
        err_show(tr("Language setting failed!"));
    }
}

void McuProgrammer::showAbout()
{
    aboutBox(tr("About Zelvo Config"),
             tr("version: %1.<br>url: ").arg(usr_def::SoftWareVersion) + usr_def::makerWebAddress);
}

int McuProgrammer::aboutBox(const QString &title, const QString &text)
{
    UInfo box(false, tr("OK"), QStringLiteral("取消"), this);
    box.setWindowIcon(QIcon(QStringLiteral(":/icons/icons/info.svg")));
    box.set_img(QPixmap(QStringLiteral(":/img/img/提示.png")), 80, 80);
    box.setMaximumHeight(150);
    return box.ushow(title, text);
}

void McuProgrammer::showAboutQt()
{
    // The version of the Qt library the program runs with.
    aboutBox(tr("About Qt"),
             tr("Qt version: %1.<br>").arg(QString::fromLatin1(qVersion())) +
                 tr("Qt is a cross-platform C++ application development framework.<br>") +
                 QStringLiteral("https://www.qt.io"));
}

static QString readUtf8(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(f.readAll()) : QString();
}

void McuProgrammer::showLicence()
{
    const QString path = usr_def::licenceFile;
    bool ok = false;
    const QString text = QFileInfo::exists(path) ? readUtf8(path, &ok) : QString();
    if (!ok) {
        err_show(tr("%1 not found!").arg(path));
        return;
    }
    textBox(tr("Licence"), text, QStringLiteral(":/icons/icons/licence.svg"));
}

QString McuProgrammer::updateHistoryText(const QString &fileText)
{
    const int cut = fileText.indexOf(QStringLiteral("---------"));
    return cut < 0 ? fileText : fileText.left(cut);
}

void McuProgrammer::showUpdateHistory()
{
    const QString path =
        isChineseLanguage ? usr_def::updateHistoryFileZh : usr_def::updateHistoryFileEn;
    bool ok = false;
    const QString text = QFileInfo::exists(path) ? readUtf8(path, &ok) : QString();
    if (!ok) {
        err_show(tr("%1 not found!").arg(path));
        return;
    }
    textBox(tr("Update history"), updateHistoryText(text),
            QStringLiteral(":/icons/icons/clock.svg"));
}

void McuProgrammer::openUserManual()
{
    const QString path = isChineseLanguage ? usr_def::userManualFileZh : usr_def::userManualFileEn;
    const UProcessControl::Result r = UProcessControl::instance().openWithDesktop(path);
    // The system's error text alone would not say which document failed: it names the path.
    if (!r.ok)
        err_show(tr("Failed to open %1.").arg(path + QStringLiteral(": ") + r.error));
}

void McuProgrammer::startSiblingTool(int index)
{
    if (index < 0 || index >= usr_def::siblingTools.size())
        return;
    const QString program = usr_def::siblingTools.at(index);
    const UProcessControl::Result r = UProcessControl::instance().startDetached(program);
    // Without a word the button would seem to do nothing (a tool the installation lacks).
    if (!r.ok)
        err_show(tr("Failed to start %1: %2").arg(program, r.error));
}

int McuProgrammer::textBox(const QString &title, const QString &text, const QString &icon)
{
    UTextShow box(tr("OK"), this);
    box.setWindowIcon(QIcon(icon));
    return box.ushow(title, text);
}

void McuProgrammer::installJLinkPatchFromMenu()
{
    if (m_jlinkPatch->jlink_patch_dialog() == 1) {
        disconnectTargetMcu();
        // A failed restart is logged; the patch is installed, this process goes on.
        restartZelvoConfig();
    }
}

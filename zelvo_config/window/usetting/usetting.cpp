#include "usetting/usetting.h"

#include "ui_UsrSetting.h"
#include "usr_def.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTextStream>

using namespace usersettings;

UsettingWindow::UsettingWindow(const QString &title, const QIcon &icon, QWidget *parent)
    : QFrame(parent), ui(new Ui::uSetting)
{
    ui->setupUi(this);
    setWindowTitle(title);
    if (!icon.isNull())
        setWindowIcon(icon);
    ui->tWItemSel->setHeaderHidden(true);
    ui->tWItemSel->expandAll();
    if (ui->tWItemSel->topLevelItemCount() > 0)
        ui->tWItemSel->setCurrentItem(ui->tWItemSel->topLevelItem(0));
    ui->stackedWidget->setCurrentWidget(ui->pageGeneralSetting);
    connect(ui->btnSave, &QPushButton::clicked, this, &UsettingWindow::saveAction);
    getUpdateSetting();
}

void UsettingWindow::keyPressEvent(QKeyEvent *event)
{
    // A window of its own, not a dialog: Escape closes it as it would close a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

UsettingWindow::~UsettingWindow()
{
    delete ui;
}

QString UsettingWindow::removeComments(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList kept;
    kept.reserve(lines.size());
    for (const QString &line : lines) {
        const int at = line.indexOf(QStringLiteral("//"));
        if (at < 0)
            kept << line;
        else if (line.contains(QLatin1Char(':')))
            kept << line.left(at);
        // a comment line without a colon is dropped whole
    }
    return kept.join(QLatin1Char('\n'));
}

bool UsettingWindow::ensureUpdateSettingFile(bool replace)
{
    const QString path = usr_def::updaterSettingFilePath();
    if (QFileInfo::exists(path) && !replace)
        return true;
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        emit errOut(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (replace && QFileInfo::exists(path)) {
        QFile old(path);
        if (!old.remove()) {
            emit errOut(old.errorString());
            return false;
        }
    }
    const QString err = copyTemplate(usr_def::updaterSettingSampleFilePath, path);
    if (!err.isEmpty()) {
        emit errOut(err);
        return false;
    }
    // The module's console form: "[ msg ] UsrSetting: <text>."
    QTextStream(stdout) << "[ msg ] UsrSetting: Create default configuration file for online "
                           "updates!.\n";
    return true;
}

QVariantMap UsettingWindow::getUpdateSetting()
{
    QVariantMap setting;
    // A damaged file is treated like a missing one: the sample takes its place once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!ensureUpdateSettingFile(attempt > 0))
            return QVariantMap();
        QFile f(usr_def::updaterSettingFilePath());
        if (!f.open(QIODevice::ReadOnly)) {
            emit errOut(f.errorString());
            return QVariantMap();
        }
        const QString text = QString::fromUtf8(f.readAll());
        f.close();
        QJsonParseError perr;
        const QJsonDocument doc = QJsonDocument::fromJson(removeComments(text).toUtf8(), &perr);
        if (perr.error == QJsonParseError::NoError && doc.isObject() &&
            doc.object().value(QStringLiteral("setting")).isObject()) {
            setting = doc.object().value(QStringLiteral("setting")).toObject().toVariantMap();
            break;
        }
        if (attempt > 0)
            return QVariantMap();
        // Kept beside the sample that takes its place.
        damageReason = perr.error != QJsonParseError::NoError
                           ? tr("%1 at offset %2").arg(perr.errorString()).arg(perr.offset)
                           : tr("the member \"setting\" is missing");
        damagedFileCopy = keepDamagedFile(usr_def::updaterSettingFilePath());
    }
    const QVariant perweek = setting.value(QStringLiteral("perweekCheckVer"));
    const bool onceAWeek = !perweek.isValid() || perweek.toBool();
    ui->rbUpdateCheckOnceAWeek->setChecked(onceAWeek);
    ui->rbUpdateCheckAtStartup->setChecked(!onceAWeek);
    return setting;
}

bool UsettingWindow::editLines(const QString &key,
                               const std::function<QString(const QString &)> &edit, QString *error)
{
    if (!ensureUpdateSettingFile(false)) {
        *error = QStringLiteral("No such file or directory");
        return false;
    }
    const QString path = usr_def::updaterSettingFilePath();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    f.close();
    for (QString &line : lines) {
        if (line.contains(key))
            line = edit(line);
    }
    return writeAtomically(path, lines.join(QLatin1Char('\n')).toUtf8(), error);
}

bool UsettingWindow::updateTimeStampForLastUpdateCheck()
{
    static const QRegularExpression stamp(QStringLiteral(":\\s*\"\\d+\""));
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    QString error;
    const bool ok = editLines(
        QStringLiteral("lastUpdateVerTimestamp"),
        [&](const QString &line) {
            QString l = line;
            return l.replace(stamp, QStringLiteral(": \"%1\"").arg(now));
        },
        &error);
    if (!ok)
        emit errOut(tr("Failed to modify update check timestamp:") + error + QStringLiteral("!"));
    return ok;
}

bool UsettingWindow::writePerweek(bool onceAWeek)
{
    // Up to the last comma: the member must not be the last of its object.
    static const QRegularExpression value(QStringLiteral(": +.*,"));
    const QString word = onceAWeek ? QStringLiteral("true") : QStringLiteral("false");
    QString error;
    const bool ok = editLines(
        QStringLiteral("perweekCheckVer"),
        [&](const QString &line) {
            QString l = line;
            return l.replace(value, QStringLiteral(": %1,").arg(word));
        },
        &error);
    if (!ok)
        emit errOut(error);
    return ok;
}

void UsettingWindow::modifyPar_ifCheckOnceAWeek()
{
    writePerweek(ui->rbUpdateCheckOnceAWeek->isChecked());
}

void UsettingWindow::setNoCheckForUpdateThisWeek()
{
    if (writePerweek(true))
        updateTimeStampForLastUpdateCheck();
}

void UsettingWindow::saveAction()
{
    modifyPar_ifCheckOnceAWeek();
    emit msgOut(tr("Configuration updated!"));
    close();
}

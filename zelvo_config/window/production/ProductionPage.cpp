#include "production/ProductionPage.h"

#include "Job.h"
#include "JobSignature.h"
#include "usr_def.h"

#include <QInputDialog>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{

QString tileStyle(const QString &state)
{
    const char *colour = state == QLatin1String("PASS")   ? "#33AA33"
                         : state == QLatin1String("FAIL") ? "#FF0033"
                         : state == QLatin1String("busy") ? "#E6A817"
                                                          : "#5A6478";
    return QStringLiteral("QFrame#productionTile { background: %1; border-radius: 6px; }"
                          "QLabel { color: white; font-size: 11pt; }")
        .arg(QLatin1String(colour));
}

} // namespace

ProductionPage::ProductionPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("productionPage"));
    setWindowTitle(tr("Production"));
    // A window of the main window's: its style sheet's white texts (for its dark pages)
    // would reach this page's light background. The tiles keep their own white texts.
    setStyleSheet(QStringLiteral("QLabel, QCheckBox, QRadioButton, QGroupBox { color: %1; }")
                      .arg(QGuiApplication::palette().color(QPalette::WindowText).name()));
    cliProgram = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("zelvo-cli"));
    jlinkDir = usr_def::jlink_install_path();
    auto *all = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    openButton = new QPushButton(tr("Open Job..."), this);
    startButton = new QPushButton(tr("Start"), this);
    stopButton = new QPushButton(tr("Stop"), this);
    openButton->setObjectName(QStringLiteral("btnProductionOpen"));
    startButton->setObjectName(QStringLiteral("btnProductionStart"));
    stopButton->setObjectName(QStringLiteral("btnProductionStop"));
    bar->addWidget(openButton);
    bar->addWidget(startButton);
    bar->addWidget(stopButton);
    bar->addStretch(1);
    operatorButton = new QPushButton(tr("Operator Mode"), this);
    operatorButton->setObjectName(QStringLiteral("btnProductionOperator"));
    operatorButton->setCheckable(true);
    bar->addWidget(operatorButton);
    all->addLayout(bar);
    jobLabel = new QLabel(tr("No job loaded"), this);
    signatureLabel = new QLabel(this);
    countsLabel = new QLabel(this);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    for (QLabel *l : {jobLabel, signatureLabel, countsLabel, statusLabel})
        all->addWidget(l);
    tilesLayout = new QGridLayout;
    all->addLayout(tilesLayout);
    all->addStretch(1);
    connect(openButton, &QPushButton::clicked, this, &ProductionPage::chooseJob);
    connect(startButton, &QPushButton::clicked, this, &ProductionPage::start);
    connect(stopButton, &QPushButton::clicked, this, &ProductionPage::stop);
    connect(operatorButton, &QPushButton::clicked, this, &ProductionPage::operatorClicked);
    stationFile = production::StationSettings::fileIn(usr_def::tmpFirmwareDir());
    opMode = production::StationSettings::load(stationFile).operatorMode;
    operatorButton->setChecked(opMode);
    showCounts();
    setRunning(false);
}

ProductionPage::~ProductionPage()
{
    lister.reset();
    if (loop && loop->state() != QProcess::NotRunning) {
        // The station lets the boards being run finish before it ends.
        loop->terminate();
        if (!loop->waitForFinished(60000)) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }
}

void ProductionPage::chooseJob()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Job"), QString(),
                                                      tr("Production jobs (*.zjob)"));
    if (!path.isEmpty())
        openJob(path);
}

bool ProductionPage::openJob(const QString &path)
{
    const bool wasLocked = editingLocked();
    struct LockReport {
        ProductionPage *page;
        bool was;
        ~LockReport() { page->lockChanged(was); }
    } report{this, wasLocked};
    QString why;
    jobOk = false;
    jobPath = QFileInfo(path).absoluteFilePath();
    const auto job = production::Job::load(jobPath, &why);
    jobLabel->setText(tr("Job: %1").arg(jobPath));
    if (!job) {
        signatureLabel->setText(QString());
        statusLabel->setText(why);
        setRunning(false);
        return false;
    }
    QString keyWhy;
    const UMinisignKey key =
        production::JobSignature::trustedKey(jobKey, usr_def::program_dir(), &keyWhy);
    switch (production::JobSignature::check(*job, key, &why)) {
    case production::JobSignature::State::Signed:
        signatureLabel->setText(
            jobKey.isEmpty()
                ? tr("Signed by the maker's key (SHA-256 %1)").arg(job->hashHex())
                : tr("Signed by the trusted job key (SHA-256 %1)").arg(job->hashHex()));
        jobOk = true;
        break;
    case production::JobSignature::State::Unsigned:
        signatureLabel->setText(tr("Not signed (SHA-256 %1)").arg(job->hashHex()));
        jobOk = true;
        break;
    case production::JobSignature::State::Bad:
        signatureLabel->setText(tr("The signature is not valid: %1").arg(why));
        break;
    }
    if (jobOk && !job->checkFiles(&why)) {
        statusLabel->setText(why);
        jobOk = false;
    } else if (jobOk) {
        statusLabel->setText(tr("%1 on %2").arg(job->device, QFileInfo(jobPath).fileName()));
    }
    setRunning(false);
    emit changed();
    return jobOk;
}

QString ProductionPage::signatureText() const
{
    return signatureLabel->text();
}

bool ProductionPage::running() const
{
    return (loop && loop->state() != QProcess::NotRunning) ||
           (lister && lister->state() != QProcess::NotRunning);
}

namespace
{
QByteArray digest(const QString &password, const QByteArray &salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              100000, 32);
}
} // namespace

bool ProductionPage::setOperatorPassword(const QString &password)
{
    if (password.isEmpty())
        return false;
    QByteArray salt(16, 0);
    for (char &c : salt)
        c = char(QRandomGenerator::system()->bounded(256));
    production::StationSettings st = production::StationSettings::load(stationFile);
    st.operatorSalt = QString::fromLatin1(salt.toHex());
    st.operatorHash = QString::fromLatin1(digest(password, salt).toHex());
    QString why;
    if (!st.save(stationFile, &why)) {
        statusLabel->setText(why);
        return false;
    }
    return true;
}

bool ProductionPage::passwordMatches(const QString &password) const
{
    const production::StationSettings st = production::StationSettings::load(stationFile);
    if (st.operatorHash.isEmpty())
        return false;
    const QByteArray want = QByteArray::fromHex(st.operatorHash.toLatin1());
    const QByteArray got = digest(password, QByteArray::fromHex(st.operatorSalt.toLatin1()));
    // Compared in full, whatever byte differs first.
    unsigned diff = unsigned(want.size() ^ got.size());
    for (int i = 0; i < qMin(want.size(), got.size()); ++i)
        diff |= unsigned(quint8(want[i]) ^ quint8(got[i]));
    return diff == 0;
}

bool ProductionPage::setOperatorMode(bool on, const QString &password)
{
    production::StationSettings st = production::StationSettings::load(stationFile);
    if (on && st.operatorHash.isEmpty())
        return false;
    if (!on && opMode && !passwordMatches(password)) {
        statusLabel->setText(tr("Wrong password: operator mode stays on"));
        return false;
    }
    const bool wasLocked = editingLocked();
    opMode = on;
    st.operatorMode = on;
    QString why;
    if (!st.save(stationFile, &why))
        statusLabel->setText(why);
    operatorButton->setChecked(on);
    setRunning(running());
    lockChanged(wasLocked);
    return true;
}

void ProductionPage::operatorClicked()
{
    const bool want = operatorButton->isChecked();
    operatorButton->setChecked(opMode);
    bool ok = false;
    if (want) {
        if (production::StationSettings::load(stationFile).operatorHash.isEmpty()) {
            const QString a = QInputDialog::getText(this, tr("Operator Mode"),
                                                    tr("New password for leaving operator mode:"),
                                                    QLineEdit::Password, QString(), &ok);
            if (!ok || a.isEmpty())
                return;
            const QString b =
                QInputDialog::getText(this, tr("Operator Mode"), tr("The same password again:"),
                                      QLineEdit::Password, QString(), &ok);
            if (!ok || a != b) {
                statusLabel->setText(tr("The passwords differ; operator mode stays off"));
                return;
            }
            if (!setOperatorPassword(a))
                return;
        }
        setOperatorMode(true);
        return;
    }
    const QString pw =
        QInputDialog::getText(this, tr("Operator Mode"), tr("Password for leaving operator mode:"),
                              QLineEdit::Password, QString(), &ok);
    if (ok)
        setOperatorMode(false, pw);
}

void ProductionPage::lockChanged(bool wasLocked)
{
    if (editingLocked() != wasLocked)
        emit editingLockChanged(editingLocked());
}

void ProductionPage::setRunning(bool on)
{
    // An operator cannot load another job.
    openButton->setEnabled(!on && !opMode);
    startButton->setEnabled(!on && jobOk);
    stopButton->setEnabled(on);
}

void ProductionPage::start()
{
    if (!jobOk || running())
        return;
    // The probes first, for the tiles; then the station itself.
    lister = std::make_unique<QProcess>();
    connect(lister.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int, QProcess::ExitStatus) {
                const QJsonArray found = QJsonDocument::fromJson(lister->readAllStandardOutput())
                                             .object()
                                             .value(QLatin1String("probes"))
                                             .toArray();
                QStringList probes;
                for (const QJsonValue &p : found)
                    probes << p.toObject().value(QLatin1String("serial")).toString();
                lister.release()->deleteLater();
                if (probes.isEmpty()) {
                    statusLabel->setText(tr("No J-Link probe found"));
                    setRunning(false);
                    return;
                }
                startLoop(probes);
            });
    setRunning(true);
    statusLabel->setText(tr("Looking for probes..."));
    lister->start(cliProgram, {QStringLiteral("probes"), QStringLiteral("--json"),
                               QStringLiteral("--jlink-dir"), jlinkDir});
}

void ProductionPage::startLoop(const QStringList &probes)
{
    for (Tile &t : tiles)
        delete t.frame;
    tiles.clear();
    nPassed = nFailed = 0;
    showCounts();
    const int columns = 4;
    for (int i = 0; i < probes.size(); ++i) {
        Tile t;
        t.frame = new QFrame(this);
        t.frame->setObjectName(QStringLiteral("productionTile"));
        t.frame->setMinimumSize(180, 90);
        auto *l = new QVBoxLayout(t.frame);
        t.text = new QLabel(t.frame);
        t.text->setObjectName(QStringLiteral("tile_") + probes[i]);
        l->addWidget(t.text);
        tilesLayout->addWidget(t.frame, i / columns, i % columns);
        tiles.insert(probes[i], t);
        setTile(probes[i], QString(), tr("waiting for a board"));
    }
    loop = std::make_unique<QProcess>();
    connect(loop.get(), &QProcess::readyReadStandardOutput, this, &ProductionPage::readEvents);
    connect(loop.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus st) {
                readEvents();
                const QString err = QString::fromUtf8(loop->readAllStandardError()).trimmed();
                statusLabel->setText(st == QProcess::NormalExit && (code == 0 || code == 1)
                                         ? tr("Stopped")
                                         : tr("The station ended: %1").arg(err.section('\n', -1)));
                loop.release()->deleteLater();
                setRunning(false);
                emit changed();
            });
    QStringList args = {
        QStringLiteral("job"),      QStringLiteral("run"),         jobPath,
        QStringLiteral("--probes"), probes.join(QLatin1Char(',')), QStringLiteral("--loop"),
        QStringLiteral("--json"),   QStringLiteral("--jlink-dir"), jlinkDir};
    if (!jobKey.isEmpty())
        args << QStringLiteral("--job-key") << jobKey;
    statusLabel->setText(tr("Running: put a board on a fixture"));
    loop->start(cliProgram, args);
}

void ProductionPage::stop()
{
    if (lister)
        lister->kill();
    if (loop && loop->state() != QProcess::NotRunning) {
        statusLabel->setText(tr("Stopping: the boards being programmed finish first"));
        loop->terminate();
    }
}

void ProductionPage::readEvents()
{
    if (!loop)
        return;
    pending += loop->readAllStandardOutput();
    int nl = 0;
    while ((nl = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(nl).trimmed();
        pending.remove(0, nl + 1);
        const QJsonDocument d = QJsonDocument::fromJson(line);
        if (d.isObject())
            event(d.object());
    }
}

void ProductionPage::event(const QJsonObject &e)
{
    const QString probe = e.value(QLatin1String("probe")).toString();
    const QString kind = e.value(QLatin1String("event")).toString();
    if (kind == QLatin1String("busy")) {
        setTile(probe, QStringLiteral("busy"), tr("programming..."));
    } else if (kind == QLatin1String("done")) {
        const bool pass = e.value(QLatin1String("result")).toString() == QLatin1String("passed");
        const QJsonValue serial = e.value(QLatin1String("serial_number"));
        QString detail =
            serial.isDouble() ? tr("serial %1").arg(qint64(serial.toDouble())) : QString();
        if (!pass)
            detail += QLatin1Char('\n') + e.value(QLatin1String("error")).toString();
        setTile(probe, pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), detail.trimmed());
        nPassed = e.value(QLatin1String("passed")).toInt();
        nFailed = e.value(QLatin1String("failed")).toInt();
        showCounts();
    }
    emit changed();
}

void ProductionPage::setTile(const QString &probe, const QString &state, const QString &detail)
{
    auto it = tiles.find(probe);
    if (it == tiles.end())
        return;
    it->state = state;
    it->frame->setStyleSheet(tileStyle(state));
    const QString shown = state == QLatin1String("PASS")   ? tr("PASS")
                          : state == QLatin1String("FAIL") ? tr("FAIL")
                          : state == QLatin1String("busy") ? tr("busy")
                                                           : QString();
    it->text->setText(tr("Probe %1").arg(probe) + QLatin1Char('\n') + shown +
                      (detail.isEmpty() ? QString() : QLatin1Char('\n') + detail));
}

QString ProductionPage::tileText(const QString &probe) const
{
    const auto it = tiles.find(probe);
    return it == tiles.end() ? QString() : it->text->text();
}

QString ProductionPage::tileState(const QString &probe) const
{
    return tiles.value(probe).state;
}

void ProductionPage::showCounts()
{
    const int all = nPassed + nFailed;
    countsLabel->setText(tr("Passed: %1   Failed: %2   Yield: %3%")
                             .arg(nPassed)
                             .arg(nFailed)
                             .arg(all ? 100.0 * nPassed / all : 0.0, 0, 'f', 1));
}

// The stage and bytes of a long operation, shown beside the progress bar while it runs.
#include "zelvo_config.h"

#include "ui_mainUI.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

void McuProgrammer::initStageProgress()
{
    m_stageLabel = new QLabel(this);
    m_stageLabel->setObjectName(QStringLiteral("label_operationStage"));
    statusBar()->addWidget(m_stageLabel, 1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("pB_cancelOperation"));
    m_cancelButton->setToolTip(tr("Stop the running operation at its next chunk or page."));
    m_cancelButton->hide();
    statusBar()->addPermanentWidget(m_cancelButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &McuProgrammer::requestCancel);
}

QString McuProgrammer::stageName(const QString &stage)
{
    // The library's own stage texts differ between versions ("Erase", "Erasing", ...).
    const QString s = stage.toLower();
    if (s.startsWith(QLatin1String("eras")))
        return tr("Erase");
    if (s.startsWith(QLatin1String("program")))
        return tr("Program");
    if (s.startsWith(QLatin1String("verif")))
        return tr("Verify");
    if (s.startsWith(QLatin1String("compar")))
        return tr("Compare");
    if (s == QLatin1String("read"))
        return tr("Read");
    return stage;
}

void McuProgrammer::showStageText(const QString &stage, qint64 done, qint64 total)
{
    if (!m_stageLabel)
        return;
    const QString text =
        total > 0 ? tr("%1: %2 / %3 bytes").arg(stageName(stage)).arg(qMin(done, total)).arg(total)
                  : tr("%1 ...").arg(stageName(stage));
    m_stageLabel->setText(text);
    ui->pB_read->setToolTip(text);
}

void McuProgrammer::showStageProgress(const QString &stage, qint64 done, qint64 total)
{
    // The bar counts in its own int range; a byte count beyond it is scaled down.
    const int scale = total > 0x7FFFFFFF ? int(total / 0x7FFFFFFF + 1) : 1;
    const int max = int(total / scale);
    if (ui->pB_read->maximum() != max || ui->pB_read->minimum() != 0)
        ui->pB_read->setRange(0, max);
    udebugerProgressTotalNum = max;
    ui->pB_read->setValue(int(qMin(done, total) / scale));
    showStageText(stage, done, total);
}

void McuProgrammer::requestCancel()
{
    if (m_cancelRequested.exchange(true))
        return;
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    msg_show(tr("Cancelling: the operation stops at its next chunk or page."));
}

void McuProgrammer::resetStageProgress()
{
    ui->pB_read->setRange(0, 100);
    ui->pB_read->setValue(0);
    udebugerProgressTotalNum = 100;
    if (m_stageLabel)
        m_stageLabel->clear();
}

void McuProgrammer::endStageProgress()
{
    if (ui->pB_read->maximum() == 0) {
        ui->pB_read->setRange(0, 100);
        ui->pB_read->setValue(100);
        udebugerProgressTotalNum = 100;
    }
    readStage = QStringLiteral("Read");
    if (m_stageLabel)
        m_stageLabel->clear();
    ui->pB_read->setToolTip(QString());
}

QString McuProgrammer::stageProgressText() const
{
    return m_stageLabel ? m_stageLabel->text() : QString();
}

#include "VisaDialog.h"

#include "VisaResources.h"
#include "ui_VisaDialog.h"

#include "MessageShow/tlabel.h"
#include "PickerDialog/PickerDialog.h"

#include <QtDebug>

VisaDialog::VisaDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::VisaDialog), noteLabel(new TLabel(this)),
      lister(&VisaResources::listResources)
{
    ui->setupUi(this);
    noteLabel->setObjectName(QStringLiteral("lb_note"));
    ui->hly_btn->insertWidget(0, noteLabel);
    deviceName.clear();
    connect(ui->btn_DevListUpdate, &QPushButton::clicked, this, &VisaDialog::updateDevList);
    connect(ui->btn_UseCurrentDev, &QPushButton::clicked, this, &VisaDialog::btnUseSlot);
    connect(ui->btn_exitCurTest, &QPushButton::clicked, this, &VisaDialog::btnCancleSlot);
}

VisaDialog::~VisaDialog()
{
    delete ui;
}

void VisaDialog::setResourceLister(ResourceLister l)
{
    lister = l ? std::move(l) : ResourceLister(&VisaResources::listResources);
}

void VisaDialog::setAnswerHook(AnswerHook hook)
{
    answerHook = std::move(hook);
}

void VisaDialog::setButtonText(const QString &cancelText, const QString &useText)
{
    ui->btn_exitCurTest->setText(cancelText);
    ui->btn_UseCurrentDev->setText(useText);
}

int VisaDialog::ushow(const QString &prompt)
{
    deviceName.clear();
    ui->lb_msg->setText(prompt);
    return PickerDialog::run(*this, answerHook);
}

QString VisaDialog::noteText() const
{
    return noteLabel->text();
}

void VisaDialog::updateDevList()
{
    ui->cb_devList->clear();
    const QStringList found = lister();
    for (const QString &res : found) {
        qInfo().noquote() << QStringLiteral("[ msg ] 频 率 计: 发现设备: %1").arg(res);
        if (VisaResources::isWantedResource(res))
            ui->cb_devList->addItem(res);
    }
}

void VisaDialog::btnUseSlot()
{
    PickerDialog::takeCurrent(*this, *ui->cb_devList, deviceName, *noteLabel,
                              tr("未选中有效的设备!"));
}

void VisaDialog::btnCancleSlot()
{
    deviceName.clear();
    done(0);
}

#include "UartPortSelDialog.h"

#include "ui_uartChange.h"

#include "MessageShow/tlabel.h"
#include "PickerDialog/PickerDialog.h"
#include "umsg_box/udark_style.h"

#include <QSerialPortInfo>

UartPortSelDialog::UartPortSelDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::uartChange), noteLabel(new TLabel(this)),
      lister(&UartPortSelDialog::systemPortEntries)
{
    ui->setupUi(this);
    setStyleSheet(ravel_style::udark_dialog_style());
    noteLabel->setObjectName(QStringLiteral("lb_note"));
    ui->hly_btn->insertWidget(0, noteLabel);
    port_name.clear();
    connect(ui->btn_PortsListUpdate, &QPushButton::clicked, this,
            &UartPortSelDialog::update_ports_list);
    connect(ui->btn_UseCurrentPort, &QPushButton::clicked, this, &UartPortSelDialog::btn_use_slot);
    connect(ui->btn_exitCurTest, &QPushButton::clicked, this, &UartPortSelDialog::btn_cancle_slot);
}

UartPortSelDialog::~UartPortSelDialog()
{
    delete ui;
}

QStringList UartPortSelDialog::systemPortEntries()
{
    QStringList entries;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &p : ports)
        entries << p.portName() + QStringLiteral(": ") + p.description();
    return entries;
}

void UartPortSelDialog::setPortLister(PortLister l)
{
    lister = l ? std::move(l) : PortLister(&UartPortSelDialog::systemPortEntries);
}

void UartPortSelDialog::setAnswerHook(AnswerHook hook)
{
    answerHook = std::move(hook);
}

void UartPortSelDialog::setButtonText(const QString &cancelText, const QString &useText)
{
    ui->btn_exitCurTest->setText(cancelText);
    ui->btn_UseCurrentPort->setText(useText);
}

int UartPortSelDialog::ushow(const QString &prompt)
{
    port_name.clear();
    ui->lb_msg->setText(prompt);
    return PickerDialog::run(*this, answerHook);
}

QString UartPortSelDialog::noteText() const
{
    return noteLabel->text();
}

void UartPortSelDialog::update_ports_list()
{
    ui->cb_portsList->clear();
    ui->cb_portsList->addItems(lister());
}

void UartPortSelDialog::btn_use_slot()
{
    PickerDialog::takeCurrent(*this, *ui->cb_portsList, port_name, *noteLabel,
                              tr("未选中有效的串口!"));
}

void UartPortSelDialog::btn_cancle_slot()
{
    port_name.clear();
    done(0);
}

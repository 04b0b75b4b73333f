#include "UartPortSelDialog.h"

#include "ui_uartChange.h"

#include "MessageShow/tlabel.h"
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
    if (answerHook) {
        setResult(0);
        answerHook(*this);
        if (isVisible())
            hide();
        return result() == 1 ? 1 : 0;
    }
    return exec() == 1 ? 1 : 0;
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
    if (ui->cb_portsList->count() > 0) {
        port_name = ui->cb_portsList->currentText();
        done(1);
        return;
    }
    noteLabel->ushow_text(tr("未选中有效的串口!"), 2000);
}

void UartPortSelDialog::btn_cancle_slot()
{
    port_name.clear();
    done(0);
}

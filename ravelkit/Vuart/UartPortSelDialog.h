#pragma once
// Modal picker for a serial port, shown by the bench instrument drivers when their port
// fails or the instrument stops answering.

#include <QDialog>
#include <QStringList>

#include <functional>

class TLabel;
namespace Ui
{
class uartChange;
}

class UartPortSelDialog : public QDialog
{
    Q_OBJECT
public:
    // Entries "port name: description" in the order the system lists the ports.
    using PortLister = std::function<QStringList()>;
    // Stands in for the modal run of the dialog (automated tests, unattended runs): it
    // gets the prepared dialog and answers it through its buttons and list.
    using AnswerHook = std::function<void(UartPortSelDialog &)>;

    explicit UartPortSelDialog(QWidget *parent = nullptr);
    ~UartPortSelDialog() override;

    static QStringList systemPortEntries();
    void setPortLister(PortLister lister);
    void setAnswerHook(AnswerHook hook);

    void setButtonText(const QString &cancelText = QStringLiteral("取消"),
                       const QString &useText = QStringLiteral("使用选中端口"));
    int ushow(const QString &prompt = QStringLiteral("请输入提示信息!"));
    QString com_name() const { return port_name; }
    // The note shown when the use button finds no entry (empty once it has timed out).
    QString noteText() const;

public slots:
    void update_ports_list();
    void btn_use_slot();
    void btn_cancle_slot();

private:
    Ui::uartChange *ui;
    TLabel *noteLabel;
    QString port_name;
    PortLister lister;
    AnswerHook answerHook;
};

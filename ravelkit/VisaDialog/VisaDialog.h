#pragma once
// Modal picker for a VISA instrument (the bench frequency counter).

#include <QDialog>
#include <QStringList>

#include <functional>

class TLabel;
namespace Ui
{
class VisaDialog;
}

class VisaDialog : public QDialog
{
    Q_OBJECT
public:
    // Every VISA resource string the system reports; the dialog filters them.
    using ResourceLister = std::function<QStringList()>;
    using AnswerHook = std::function<void(VisaDialog &)>;

    explicit VisaDialog(QWidget *parent = nullptr);
    ~VisaDialog() override;

    void setResourceLister(ResourceLister lister);
    void setAnswerHook(AnswerHook hook);

    void setButtonText(const QString &cancelText = QStringLiteral("取消"),
                       const QString &useText = QStringLiteral("使用选中端口"));
    int ushow(const QString &prompt = QStringLiteral("请输入提示信息!"));
    QString devName() const { return deviceName; }
    QString noteText() const;

signals:
    void msgOut(const QString &msg);
    void errOut(const QString &msg);
    void devChange(const QString &dev);

public slots:
    void updateDevList();
    void btnUseSlot();
    void btnCancleSlot();

private:
    Ui::VisaDialog *ui;
    TLabel *noteLabel;
    QString deviceName;
    ResourceLister lister;
    AnswerHook answerHook;
};

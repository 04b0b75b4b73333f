#pragma once

#include <QDialog>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVector>

class QCheckBox;
class QFrame;
class Ui_uCheckBoxMsg;

// One check box of UCheckBoxMsg: object name, initial state (Qt::Unchecked 0 or
// Qt::Checked 2) and label text.
struct UCheckBoxItem {
    QString name;
    int state = 0;
    QString text;
};
// Ordered map from object name to (state, text); the order is the order of the boxes.
using UCheckBoxDict = QVector<UCheckBoxItem>;
// Object name to check state, in the order the boxes were created.
using UCheckBoxStates = QVector<QPair<QString, int>>;

// UInfo with a list of two-state check boxes between the message and the buttons; the
// states are read back with getCheckBoxsState() after ushow() has returned.
class UCheckBoxMsg : public QDialog
{
    Q_OBJECT

public:
    explicit UCheckBoxMsg(bool show_no_button = false,
                          const QString &txt_btn_yes = QStringLiteral("确定"),
                          const QString &txt_btn_no = QStringLiteral("取消"),
                          const UCheckBoxDict &checkBoxDict = UCheckBoxDict(),
                          QWidget *parent = nullptr);
    ~UCheckBoxMsg() override;

    void set_img(const QPixmap &img, int width, int height);
    int ushow(const QString &title = QStringLiteral("请输入标题"), const QString &text = QString(),
              Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft);
    void auto_resize();
    void initCheckBox(const UCheckBoxDict &checkBoxDict);
    UCheckBoxStates getCheckBoxsState() const;

private:
    Ui_uCheckBoxMsg *ui;
    QFrame *frameCB = nullptr;
    QVector<QCheckBox *> checkBoxes;
};

#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class Ui_UInfo;

// Fits a message dialog to its message label: the label grows with its text up to
// 1000 x 300 (it never wraps), a short text still spans the dialog's minimum width, and
// the dialog ends up fixed at its preferred size within 300..1000 x 100..800.
void ravel_auto_resize_msg_dialog(QDialog *dialog, QLabel *lb_msg);

// Modal message box with a message, an optional image and one or two buttons.
// Result: 1 for the first button, 0 for the second one and for any other way of closing.
class UInfo : public QDialog
{
    Q_OBJECT

public:
    explicit UInfo(bool show_no_button = false, const QString &txt_btn_yes = QStringLiteral("确定"),
                   const QString &txt_btn_no = QStringLiteral("取消"), QWidget *parent = nullptr);
    ~UInfo() override;

    void set_img(const QPixmap &img, int width, int height);
    int ushow(const QString &title = QStringLiteral("请输入标题"), const QString &text = QString(),
              Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft);
    void auto_resize();

private:
    Ui_UInfo *ui;
};

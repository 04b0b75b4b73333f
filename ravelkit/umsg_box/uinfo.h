#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class Ui_UInfo;

// Fits a message dialog to its message label: the label grows with its text up to
// 1000 x 300 (it never wraps), a short text still spans the dialog's minimum width, and
// the dialog ends up fixed at its preferred size within 300..1000 x 100..800.
void ravel_auto_resize_msg_dialog(QDialog *dialog, QLabel *lb_msg);

// The parts every message box of this family shares, on the widgets of its form: the
// buttons (the first one ends the dialog with 1, the second with 0), the image beside the
// message and showing the message.
void ravel_init_msg_dialog(QDialog *dialog, QLayout *vlyAll, QPushButton *btn_yes,
                           QPushButton *btn_no, QLabel *lb_img, bool show_no_button,
                           const QString &txt_btn_yes, const QString &txt_btn_no);
void ravel_set_msg_img(QLabel *lb_img, const QPixmap &img, int width, int height);
int ravel_exec_msg_dialog(QDialog *dialog, QLabel *lb_msg, const QString &title,
                          const QString &text, Qt::Alignment alignment);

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

#include "umsg_box/uinfo.h"

#include "ui_UInfo.h"
#include "umsg_box/udark_style.h"

#include <QPushButton>

void ravel_auto_resize_msg_dialog(QDialog *dialog, QLabel *lb_msg)
{
    lb_msg->setMaximumSize(1000, 300);
    lb_msg->adjustSize();
    const int minW = dialog->minimumWidth();
    if (lb_msg->width() < minW) {
        lb_msg->setMinimumWidth(minW - 10);
        lb_msg->setMaximumWidth(minW - 10);
    }
    lb_msg->setFixedSize(lb_msg->size());

    dialog->setMaximumSize(1000, 800);
    dialog->setMinimumHeight(100);
    dialog->setMinimumWidth(300);
    dialog->adjustSize();
    dialog->setFixedSize(dialog->size());
}

void ravel_init_msg_dialog(QDialog *dialog, QLayout *vlyAll, QPushButton *btn_yes,
                           QPushButton *btn_no, QLabel *lb_img, bool show_no_button,
                           const QString &txt_btn_yes, const QString &txt_btn_no)
{
    btn_no->setVisible(show_no_button);
    btn_yes->setText(txt_btn_yes);
    btn_no->setText(txt_btn_no);
    dialog->setLayout(vlyAll);
    lb_img->hide();
    QObject::connect(btn_yes, &QPushButton::clicked, dialog, [dialog] { dialog->done(1); });
    QObject::connect(btn_no, &QPushButton::clicked, dialog, [dialog] { dialog->done(0); });
}

void ravel_set_msg_img(QLabel *lb_img, const QPixmap &img, int width, int height)
{
    lb_img->setFixedSize(width, height);
    lb_img->setPixmap(img.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    lb_img->show();
}

int ravel_exec_msg_dialog(QDialog *dialog, QLabel *lb_msg, const QString &title,
                          const QString &text, Qt::Alignment alignment)
{
    lb_msg->clear();
    lb_msg->setAlignment(alignment);
    dialog->setWindowTitle(title);
    lb_msg->setText(text);
    ravel_auto_resize_msg_dialog(dialog, lb_msg);
    return dialog->exec();
}

UInfo::UInfo(bool show_no_button, const QString &txt_btn_yes, const QString &txt_btn_no,
             QWidget *parent)
    : QDialog(parent), ui(new Ui_UInfo)
{
    ui->setupUi(this);
    setStyleSheet(ravel_style::udark_dialog_style());
    ravel_init_msg_dialog(this, ui->vlyAll, ui->btn_yes, ui->btn_no, ui->lb_img, show_no_button,
                          txt_btn_yes, txt_btn_no);
}

UInfo::~UInfo()
{
    delete ui;
}

void UInfo::set_img(const QPixmap &img, int width, int height)
{
    ravel_set_msg_img(ui->lb_img, img, width, height);
}

int UInfo::ushow(const QString &title, const QString &text, Qt::Alignment alignment)
{
    return ravel_exec_msg_dialog(this, ui->lb_msg, title, text, alignment);
}

void UInfo::auto_resize()
{
    ravel_auto_resize_msg_dialog(this, ui->lb_msg);
}

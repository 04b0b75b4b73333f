#include "umsg_box/uinfo.h"

#include "ui_UInfo.h"
#include "umsg_box/udark_style.h"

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

UInfo::UInfo(bool show_no_button, const QString &txt_btn_yes, const QString &txt_btn_no,
             QWidget *parent)
    : QDialog(parent), ui(new Ui_UInfo)
{
    ui->setupUi(this);
    setStyleSheet(ravel_style::udark_dialog_style());
    ui->btn_no->setVisible(show_no_button);
    ui->btn_yes->setText(txt_btn_yes);
    ui->btn_no->setText(txt_btn_no);
    setLayout(ui->vlyAll);
    ui->lb_img->hide();
    connect(ui->btn_yes, &QPushButton::clicked, this, [this] { done(1); });
    connect(ui->btn_no, &QPushButton::clicked, this, [this] { done(0); });
}

UInfo::~UInfo()
{
    delete ui;
}

void UInfo::set_img(const QPixmap &img, int width, int height)
{
    ui->lb_img->setFixedSize(width, height);
    ui->lb_img->setPixmap(img.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->lb_img->show();
}

int UInfo::ushow(const QString &title, const QString &text, Qt::Alignment alignment)
{
    ui->lb_msg->clear();
    ui->lb_msg->setAlignment(alignment);
    setWindowTitle(title);
    ui->lb_msg->setText(text);
    auto_resize();
    return exec();
}

void UInfo::auto_resize()
{
    ravel_auto_resize_msg_dialog(this, ui->lb_msg);
}

#include "utext_show_box/utextshow.h"

#include "ui_UTextShow.h"
#include "umsg_box/udark_style.h"

UTextShow::UTextShow(const QString &txt_yes_btn, QWidget *parent)
    : QDialog(parent), ui(new Ui_UTextShow)
{
    ui->setupUi(this);
    setStyleSheet(ravel_style::udark_dialog_style());
    setLayout(ui->vlyAll);
    ui->btn_yes->setText(txt_yes_btn);
    connect(ui->btn_yes, &QPushButton::clicked, this, [this] { done(1); });
}

UTextShow::~UTextShow()
{
    delete ui;
}

int UTextShow::ushow(const QString &title, const QString &text)
{
    ui->tb_text_show->clear();
    setWindowTitle(title);
    ui->tb_text_show->setText(text);
    return exec();
}

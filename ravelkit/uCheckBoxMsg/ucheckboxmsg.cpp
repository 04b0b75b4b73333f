#include "uCheckBoxMsg/ucheckboxmsg.h"

#include "ui_uCheckBoxMsg.h"
#include "umsg_box/udark_style.h"
#include "umsg_box/uinfo.h"

#include <QCheckBox>
#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

UCheckBoxMsg::UCheckBoxMsg(bool show_no_button, const QString &txt_btn_yes,
                           const QString &txt_btn_no, const UCheckBoxDict &checkBoxDict,
                           QWidget *parent)
    : QDialog(parent), ui(new Ui_uCheckBoxMsg)
{
    ui->setupUi(this);
    setStyleSheet(ravel_style::ucheckbox_dialog_style());
    ravel_init_msg_dialog(this, ui->vlyAll, ui->btn_yes, ui->btn_no, ui->lb_img, show_no_button,
                          txt_btn_yes, txt_btn_no);
    initCheckBox(checkBoxDict);
}

UCheckBoxMsg::~UCheckBoxMsg()
{
    delete ui;
}

void UCheckBoxMsg::set_img(const QPixmap &img, int width, int height)
{
    ravel_set_msg_img(ui->lb_img, img, width, height);
}

int UCheckBoxMsg::ushow(const QString &title, const QString &text, Qt::Alignment alignment)
{
    return ravel_exec_msg_dialog(this, ui->lb_msg, title, text, alignment);
}

void UCheckBoxMsg::auto_resize()
{
    ravel_auto_resize_msg_dialog(this, ui->lb_msg);
}

void UCheckBoxMsg::initCheckBox(const UCheckBoxDict &checkBoxDict)
{
    if (checkBoxDict.isEmpty())
        return;

    // An ordered map holds each name once: a repeated name updates the earlier entry in
    // place, so no two boxes share an object name.
    UCheckBoxDict entries;
    for (const UCheckBoxItem &item : checkBoxDict) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const UCheckBoxItem &e) { return e.name == item.name; });
        if (it != entries.end())
            *it = item;
        else
            entries.append(item);
    }

    if (!frameCB) {
        frameCB = new QFrame(this);
        frameCB->setObjectName(QStringLiteral("frameCB"));
        auto *lay = new QVBoxLayout(frameCB);
        lay->setContentsMargins(0, 5, 0, 0);
        ui->vlyAll->insertWidget(1, frameCB);
    }
    for (const UCheckBoxItem &item : entries) {
        auto *cb = new QCheckBox(item.text, frameCB);
        cb->setObjectName(item.name);
        cb->setTristate(false);
        // Two-state boxes: anything but unchecked counts as checked.
        cb->setCheckState(item.state == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
        checkBoxes.append(cb);
        frameCB->layout()->addWidget(cb);
    }
}

UCheckBoxStates UCheckBoxMsg::getCheckBoxsState() const
{
    UCheckBoxStates states;
    for (const QCheckBox *cb : checkBoxes)
        states.append(qMakePair(cb->objectName(), static_cast<int>(cb->checkState())));
    return states;
}

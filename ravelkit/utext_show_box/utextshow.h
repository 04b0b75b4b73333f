#pragma once

#include <QDialog>
#include <QString>

class Ui_UTextShow;

// Modal viewer of fixed size (600 x 800) for long texts; the text scrolls inside it.
class UTextShow : public QDialog
{
    Q_OBJECT

public:
    explicit UTextShow(const QString &txt_yes_btn = QStringLiteral("确定"),
                       QWidget *parent = nullptr);
    ~UTextShow() override;

    int ushow(const QString &title = QStringLiteral("请输入标题"), const QString &text = QString());

private:
    Ui_UTextShow *ui;
};

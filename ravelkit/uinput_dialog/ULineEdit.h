#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Ui
{
class UI_LineEdit;
}

// A modal single-line input dialog. With a pattern, only a text the pattern matches as a
// whole is accepted by the first button.
class ULineEdit : public QDialog
{
    Q_OBJECT
public:
    explicit ULineEdit(const QIcon &icon = QIcon(), const QString &title = QString(),
                       const QString &prompt = QString(), const QString &initialText = QString(),
                       const QString &pattern = QString(),
                       const QString &txtBtnYes = QStringLiteral("确定"),
                       const QString &txtBtnNo = QStringLiteral("取消"),
                       const QString &toolTip = QString(),
                       Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft,
                       int lineHeight = 20, QWidget *parent = nullptr);
    ~ULineEdit() override;

    void ushow(const QString &prompt = QStringLiteral("请输入提示信息!"),
               Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft, int lineHeight = 20);
    QString getInput() const;
    void set_img(const QPixmap &image, int width, int height);
    void auto_resize();
    // The pattern the text must match as a whole; empty: any text.
    void setPattern(const QString &pattern);
    // True when the first button would accept the present text.
    bool inputAcceptable() const;

    Ui::UI_LineEdit *form() const { return ui; }

protected:
    virtual void onYes();

    Ui::UI_LineEdit *ui;
    QString m_pattern;
    int m_lineHeight = 20;
};

// The input dialog for decimal numbers inside a range.
class ULineEditDouble : public ULineEdit
{
    Q_OBJECT
public:
    explicit ULineEditDouble(const QIcon &icon = QIcon(), const QString &title = QString(),
                             const QString &prompt = QString(),
                             const QString &txtBtnYes = QStringLiteral("确定"),
                             const QString &txtBtnNo = QStringLiteral("取消"),
                             const QString &initialText = QString(),
                             const QString &toolTip = QString(), const QString &pattern = QString(),
                             Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft,
                             int lineHeight = 20, QWidget *parent = nullptr);

    int getDoubleInRange(double min, double max, int decimals,
                         const QString &prompt = QStringLiteral("请输入提示信息"),
                         double defaultValue = 0, bool includeMax = true, bool includeMin = true);
    int getDoubleGreaterThan(double min, int decimals,
                             const QString &prompt = QStringLiteral("请输入提示信息"),
                             double defaultValue = 0, bool includeMin = true);
    int getDoubleLessThan(double max, int decimals,
                          const QString &prompt = QStringLiteral("请输入提示信息"),
                          double defaultValue = 0, bool includeMax = true);
    double inputValue() const { return value; }

    // Prepares the dialog as the three operations do, without running it.
    void prepare(const QString &prompt, double defaultValue, const QString &pattern);

protected:
    void onYes() override;

private:
    double value = 0;
};

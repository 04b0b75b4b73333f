#include "uinput_dialog/ULineEdit.h"

#include "RegExp/VRegExp.h"
#include "ui_uLineEdit.h"
#include "umsg_box/uinfo.h"

#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

ULineEdit::ULineEdit(const QIcon &icon, const QString &title, const QString &prompt,
                     const QString &initialText, const QString &pattern, const QString &txtBtnYes,
                     const QString &txtBtnNo, const QString &toolTip, Qt::Alignment alignment,
                     int lineHeight, QWidget *parent)
    : QDialog(parent), ui(new Ui::UI_LineEdit), m_lineHeight(lineHeight)
{
    ui->setupUi(this);
    ui->btn_yes->setText(txtBtnYes);
    ui->btn_no->setText(txtBtnNo);
    setPattern(pattern);
    setWindowTitle(title);
    if (!icon.isNull())
        setWindowIcon(icon);
    ui->le_in->setText(initialText);
    if (!toolTip.isEmpty())
        ui->le_in->setToolTip(toolTip);
    setLayout(ui->vlyAll);
    ui->lb_img->hide();
    connect(ui->btn_yes, &QPushButton::clicked, this, [this] { onYes(); });
    connect(ui->btn_no, &QPushButton::clicked, this, [this] { done(0); });
    ushow(prompt, alignment, lineHeight);
}

ULineEdit::~ULineEdit()
{
    delete ui;
}

void ULineEdit::setPattern(const QString &pattern)
{
    m_pattern = pattern;
    delete ui->le_in->validator();
    if (pattern.isEmpty()) {
        ui->le_in->setValidator(nullptr);
        return;
    }
    ui->le_in->setValidator(
        new QRegularExpressionValidator(QRegularExpression(pattern), ui->le_in));
}

void ULineEdit::ushow(const QString &prompt, Qt::Alignment alignment, int lineHeight)
{
    m_lineHeight = lineHeight;
    ui->lb_msg->setText(
        QStringLiteral("<html><head/><body><p style='line-height:%1px'>").arg(lineHeight) + prompt +
        QStringLiteral("</p></body></html>"));
    ui->lb_msg->setAlignment(alignment);
    auto_resize();
}

QString ULineEdit::getInput() const
{
    return ui->le_in->text();
}

void ULineEdit::set_img(const QPixmap &image, int width, int height)
{
    ravel_set_msg_img(ui->lb_img, image, width, height);
}

void ULineEdit::auto_resize()
{
    QLabel *msg = ui->lb_msg;
    QLineEdit *le = ui->le_in;
    msg->setMinimumSize(0, 0);
    msg->setMaximumSize(5000, 5000);
    msg->adjustSize();
    const int minW = minimumWidth();
    if (ui->lb_img->isHidden()) {
        if (msg->width() < minW)
            msg->setFixedWidth(minW - 10);
    } else if (msg->width() + 95 < minW) {
        msg->setFixedWidth(minW - 95);
    }
    if (msg->width() > le->minimumWidth()) {
        le->setFixedWidth(msg->width());
        msg->setFixedSize(msg->size());
    } else {
        le->setFixedSize(le->minimumSize());
        msg->setFixedSize(le->minimumSize());
    }
    setMaximumSize(5000, 5000);
    adjustSize();
    setFixedSize(size());
}

bool ULineEdit::inputAcceptable() const
{
    const QValidator *v = ui->le_in->validator();
    if (!v)
        return true;
    QString text = ui->le_in->text();
    int pos = 0;
    return v->validate(text, pos) == QValidator::Acceptable;
}

void ULineEdit::onYes()
{
    if (inputAcceptable())
        done(1);
}

// ---------------------------------------------------------------------------------------

ULineEditDouble::ULineEditDouble(const QIcon &icon, const QString &title, const QString &prompt,
                                 const QString &txtBtnYes, const QString &txtBtnNo,
                                 const QString &initialText, const QString &toolTip,
                                 const QString &pattern, Qt::Alignment alignment, int lineHeight,
                                 QWidget *parent)
    : ULineEdit(icon, title, prompt, initialText, pattern, txtBtnYes, txtBtnNo, toolTip, alignment,
                lineHeight, parent)
{
}

void ULineEditDouble::prepare(const QString &prompt, double defaultValue, const QString &pattern)
{
    ui->lb_msg->setTextFormat(Qt::PlainText);
    ui->lb_msg->setText(prompt);
    ui->le_in->setText(QString::number(defaultValue, 'g', QLocale::FloatingPointShortest));
    setPattern(pattern);
}

int ULineEditDouble::getDoubleInRange(double min, double max, int decimals, const QString &prompt,
                                      double defaultValue, bool includeMax, bool includeMin)
{
    prepare(prompt, defaultValue,
            VRegExp::DoublesInRange(max, min, decimals, includeMax, includeMin));
    return exec() == 1 ? 1 : 0;
}

int ULineEditDouble::getDoubleGreaterThan(double min, int decimals, const QString &prompt,
                                          double defaultValue, bool includeMin)
{
    prepare(prompt, defaultValue, VRegExp::DoublesGreaterthanOrEqual(min, decimals, includeMin));
    return exec() == 1 ? 1 : 0;
}

int ULineEditDouble::getDoubleLessThan(double max, int decimals, const QString &prompt,
                                       double defaultValue, bool includeMax)
{
    prepare(prompt, defaultValue, VRegExp::DoublesLessthanOrEqual(max, decimals, includeMax));
    return exec() == 1 ? 1 : 0;
}

void ULineEditDouble::onYes()
{
    if (!inputAcceptable())
        return;
    value = getInput().toDouble();
    done(1);
}

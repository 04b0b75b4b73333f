// The message log every part of the programmer reports to.
#include "zelvo_config.h"

#include "TimeFun/TimeFun.h"
#include "ui_mainUI.h"

#include <QAction>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace
{
const QString kErrColor = QStringLiteral("#FF0033");
const QString kMsgColor = QStringLiteral("#339933");

// Lets the window repaint while a long operation runs on the GUI thread.
void processEventsAboutOneMs()
{
    usrDelayMs(1);
}
} // namespace

void McuProgrammer::appendLog(const QString &color, const QString &prefix, const QString &text)
{
    QTextBrowser *log = ui->textBrowser_ProgramInfoOut;
    const QString key = color + QLatin1Char('|') + prefix + text;
    // A report repeated line after line (every call after a lost probe connection fails
    // alike) stays one line with its count. Only while the log still ends with that line.
    if (key == m_lastLogKey && !log->document()->isEmpty() &&
        log->document()->lastBlock().text() == m_lastLogShown) {
        ++m_lastLogRepeats;
        QTextCursor c(log->document()->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        c.insertHtml(QStringLiteral("<font color=%1>%2%3</font>")
                         .arg(color, prefix, tr("%1 (%2 times)").arg(text).arg(m_lastLogRepeats)));
    } else {
        m_lastLogKey = key;
        m_lastLogRepeats = 1;
        log->append(QStringLiteral("<font color=%1>%2%3</font>").arg(color, prefix, text));
    }
    m_lastLogShown = log->document()->lastBlock().text();
    log->moveCursor(QTextCursor::End);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    processEventsAboutOneMs();
}

void McuProgrammer::msg_show(const QString &text, bool newParagraph)
{
    if (newParagraph) {
        appendLog(kMsgColor, QStringLiteral("[ msg ] "), text);
        return;
    }
    // Continue the last paragraph.
    QTextBrowser *log = ui->textBrowser_ProgramInfoOut;
    log->moveCursor(QTextCursor::End);
    // Rich text drops leading blanks; they separate the added text from the line's own.
    QString body = text;
    int lead = 0;
    while (lead < body.size() && body.at(lead) == QLatin1Char(' '))
        ++lead;
    body.replace(0, lead, QStringLiteral("&nbsp;").repeated(lead));
    log->textCursor().insertHtml(QStringLiteral("<font color=%1>%2</font>").arg(kMsgColor, body));
    log->moveCursor(QTextCursor::End);
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    processEventsAboutOneMs();
}

void McuProgrammer::err_show(const QString &text)
{
    appendLog(kErrColor, QStringLiteral("[ err ] "), text);
}

void McuProgrammer::jlinkPatchErrShow(const QString &text)
{
    appendLog(kErrColor, QStringLiteral("[ err ] JLinkPatch: "), text);
}

void McuProgrammer::ZelvoUsrOptErrShow(const QString &text)
{
    appendLog(kErrColor, QStringLiteral("[ err ] UsrOpt: "), text);
}

void McuProgrammer::ZelvoUsrOptMsgShow(const QString &text)
{
    appendLog(kMsgColor, QStringLiteral("[ msg ] UsrOpt: "), text);
}

void McuProgrammer::debug_msg_show(const QString &text)
{
    msg_show(text);
}

void McuProgrammer::debug_err_show(const QString &text)
{
    err_show(text);
}

void McuProgrammer::addLogContextMenu()
{
    QTextBrowser *log = ui->textBrowser_ProgramInfoOut;
    log->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *clear = new QAction(tr("Clear"), log);
    clear->setObjectName(QStringLiteral("action_logClear"));
    auto *all = new QAction(tr("Select all"), log);
    all->setObjectName(QStringLiteral("action_logSelectAll"));
    auto *copy = new QAction(tr("Copy the selected content"), log);
    copy->setObjectName(QStringLiteral("action_logCopy"));
    connect(clear, &QAction::triggered, log, &QTextBrowser::clear);
    connect(all, &QAction::triggered, log, &QTextBrowser::selectAll);
    connect(copy, &QAction::triggered, log, &QTextBrowser::copy);
    log->addActions({clear, all, copy});
}

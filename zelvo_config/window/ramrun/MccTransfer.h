#pragma once
// The main window's side of the multi-core configuration (MCC) area: read it from the chip
// into the editor, write the editor's configuration back, save and load parameters files.

#include <QByteArray>
#include <QCoreApplication>
#include <QPair>
#include <QString>
#include <QSysInfo>

class Mcc_Vessa;

namespace ramrun
{

// What the MCC commands need from the main window.
class MccHost
{
public:
    virtual ~MccHost() = default;
    // The blocking read through the worker: (true, bytes) or (false, nothing).
    virtual QPair<bool, QByteArray> readMemory(quint32 addr, int count) = 0;
    // 1 when the chip is read-protected.
    virtual int isMcuReadProtected() = 0;
    // Logs the hint how to lift read protection.
    virtual void showReadProtectionHint() = 0;
    // Writes the scratch file and downloads it at addr through the connected device; 1 done.
    virtual int downloadBytes(const QByteArray &bytes, quint32 addr) = 0;
    virtual bool mccTabEnabled() const = 0;
    virtual QSysInfo::Endian targetByteOrder() const { return QSysInfo::LittleEndian; }
    // File dialogs: the chosen path, or empty text when cancelled.
    virtual QString getSaveFileName(const QString &title, const QString &dir,
                                    const QString &filter) = 0;
    virtual QString getOpenFileName(const QString &title, const QString &dir,
                                    const QString &filter) = 0;
    // The remembered parameters file (user settings).
    virtual QString mccParameterFilePath() const = 0;
    virtual void changeMccParsFilePath(const QString &path) = 0;
    virtual void msg(const QString &text) = 0;
    virtual void err(const QString &text) = 0;
};

class MccTransfer
{
    Q_DECLARE_TR_FUNCTIONS(MccTransfer)

public:
    MccTransfer(Mcc_Vessa &editor, MccHost &host);

    // (1, the area's bytes) or (-1, nothing).
    QPair<int, QByteArray> readMccContents();
    // Reads the area into the editor: 1, or -1 on failure.
    int disMccBytesUi();
    // The "Multi-Cores" page steps of Program: 1 written, -1 refused or failed (logged).
    int programMcc();
    void saveCurrentmccParameters();
    void loadMccParameters();

private:
    QString rememberedFolder() const;

    Mcc_Vessa &editor;
    MccHost &host;
};

} // namespace ramrun

// Firmware files: open, history, cache file, data generator, merge page.
#include "zelvo_config.h"

#include "FirmwareFile.h"
#include "ProcessCtl/UProcessControl.h"
#include "TargetSession.h"
#include "cbinop/cbin_op.h"
#include "cbinop/hex386v.h"
#include "udata_show/UDataBrowser.h"
#include "ui_mainUI.h"
#include "usr_def.h"
#include "zelvo_config_fields.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace
{
// Largest image these commands build in memory (a file, a merge, a generated block).
const qint64 kMaxImageBytes = zcore::FirmwareFile::maxImageBytes();

// The address in a hex field as the bank row shows it ("0x08000000"); 0 when unreadable.
quint32 fieldAddress(const QLineEdit *field)
{
    quint32 v = 0;
    return zelvo_fields::parseHexField(field->text(), &v) ? v : 0;
}
} // namespace

// --- open ------------------------------------------------------------------------------

bool McuProgrammer::checkHexByAddr(const QString &path, quint64 allowedStart, quint64 allowedEnd)
{
    return zcore::FirmwareFile::checkRange(path, allowedStart, allowedEnd,
                                           [this](const QString &t) { err_show(t); });
}

bool McuProgrammer::firmwareFileBytes(const QString &path, QByteArray *bytes)
{
    return zcore::FirmwareFile::fileBytes(path, bytes, [this](const QString &t) { err_show(t); });
}

bool McuProgrammer::open_spec_file(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    auto err = [this](const QString &t) { err_show(t); };
    // A binary file goes to the bank start-address field; the other formats hold their own
    // addresses, which must lie in the selected bank (without a device there is no bank).
    auto img = zcore::FirmwareFile::load(path, fieldAddress(ui->lineEdit_flashStartAddr), err);
    if (!img)
        return false;
    QVector<zcore::BankImage> others;
    if (ui->comboBox_flashSel->count() > 0 && !takeBankPart(&*img, &others))
        return false;
    if (!zcore::FirmwareFile::flatten(&*img, err))
        return false;
    otherBankImages = others;
    debuger_file_path = path;
    m_dataBrowser->disBinDatas(img->bytes, img->bytes.size(), img->start);
    move_to_flash_contents_begin();
    const QString crc = zcore::FirmwareFile::dataCrcText(*img);
    msg_show(tr("Load %1 successfully.").arg(path));
    msg_show(tr("CRC of data = 0x%1, CRC of file = 0x%2")
                 .arg(crc, img->format == zcore::FirmwareFormat::Binary
                               ? crc
                               : zcore::FirmwareFile::crcValueText(img->fileCrc)));
    for (const zcore::BankImage &b : otherBankImages)
        msg_show(tr("The file also holds %1 bytes for %2 at 0x%3; Program writes them through "
                    "that bank.")
                     .arg(b.bytes.size())
                     .arg(b.bank.flash_name, zelvo_fields::hex8(b.addr)));
    updateFrimwareLoadHistory(false, QFileInfo(path).absoluteFilePath());
    return true;
}

bool McuProgrammer::takeBankPart(zcore::FirmwareImage *img, QVector<zcore::BankImage> *others)
{
    auto err = [this](const QString &t) { err_show(t); };
    others->clear();
    if (zcore::FirmwareFile::inBank(*img, flashLimitAddrStart, flashLimitAddrEnd, nullptr))
        return true;
    // Data of several banks of the device: the selected bank's part is shown, the others
    // are kept for Program. Without data for the selected bank the file is refused.
    QVector<zcore::BankImage> parts;
    QString why;
    const QString selected = ui->comboBox_flashSel->currentText();
    const bool split = zcore::BankImages::split(
        img->segments, dev_info.value(cbbTargetMcuSel->currentText()).flash_list, &parts, &why);
    const bool hasSelected =
        std::any_of(parts.begin(), parts.end(),
                    [&](const zcore::BankImage &p) { return p.bank.flash_name == selected; });
    if (!split || !hasSelected) {
        zcore::FirmwareFile::inBank(*img, flashLimitAddrStart, flashLimitAddrEnd, err);
        if (!split)
            err_show(why);
        return false;
    }
    img->segments =
        zcore::FirmwareFormats::clip(img->segments, flashLimitAddrStart, flashLimitAddrEnd);
    for (const zcore::BankImage &p : parts)
        if (p.bank.flash_name != selected)
            others->append(p);
    return true;
}

void McuProgrammer::open_hex_bin_file()
{
    const QPair<bool, QString> first = firstFirmwareLoadHistory();
    const QString dir = first.first ? first.second : QStringLiteral("./");
    const QString path =
        dialogs.openFile(tr("Load firmware"), dir, zcore::FirmwareFormats::dialogFilter());
    if (!path.isEmpty())
        open_spec_file(path);
}

void McuProgrammer::openHistoryFirmware(const QString &path)
{
    if (open_spec_file(path))
        return;
    if (QFileInfo(path).isFile()) {
        // The file is there but not accepted (its reasons are in the log): the record stays,
        // the file may be put right and opened again.
        err_show(tr("%1 could not be read, the record is kept.").arg(path));
        return;
    }
    removeFilePathFromFirmwareLoadHistory(path);
    err_show(tr("%1 was not fonud, and this record has been removed!").arg(path));
}

// --- save ------------------------------------------------------------------------------

bool McuProgrammer::writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    return zcore::FirmwareFile::save(path, bytes, 0, false,
                                     [this](const QString &t) { err_show(t); });
}

void McuProgrammer::saveDisDataToFile()
{
    const QPair<bool, QByteArray> bin = m_dataBrowser->toBinData();
    if (!bin.first) {
        err_show(tr("Data conversion error, please check the data to be saved!"));
        return;
    }
    const QPair<bool, QString> first = firstFirmwareLoadHistory();
    const QPair<QString, QString> chosen =
        dialogs.saveFile(tr("Save firmware"), first.first ? first.second : QStringLiteral("./"),
                         tr("bin file (*.bin);;hex file (*.hex)"));
    if (chosen.first.isEmpty())
        return;
    // The name's extension decides the format, so that the file opens again as what it is;
    // the filter decides only for a name without one, and its extension is then added.
    QString path = chosen.first;
    const QString suffix = QFileInfo(path).suffix().toLower();
    bool asBin = suffix == QLatin1String("bin");
    if (suffix != QLatin1String("bin") && suffix != QLatin1String("hex")) {
        asBin = chosen.second.contains(QLatin1String(".bin"));
        path += asBin ? QStringLiteral(".bin") : QStringLiteral(".hex");
    }
    if (!zcore::FirmwareFile::save(path, bin.second, m_dataBrowser->startDisAddr(), !asBin,
                                   [this](const QString &t) { err_show(t); }))
        return;
    // The maker's two wordings.
    msg_show(asBin ? tr("Firmware saved successfully.") : tr("Firmware saved successfully!"));
    updateFrimwareLoadHistory(false, QFileInfo(path).absoluteFilePath());
}

// --- data generator ----------------------------------------------------------------------

QPair<bool, QByteArray> McuProgrammer::specValueData(const QString &input, QString *patternText)
{
    static const QRegularExpression form(QStringLiteral("^(0x[0-9a-fA-F]{1,2}\\s?){1,},\\s?\\d+$"));
    QString text = input;
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    // The dialog's pattern with the blanks removed: "0x..0x..,count".
    if (!form.match(text).hasMatch())
        return {false, QByteArray()};
    const int comma = text.indexOf(QLatin1Char(','));
    const QStringList pieces =
        text.left(comma).toLower().split(QStringLiteral("0x"), Qt::SkipEmptyParts);
    bool ok = false;
    const qint64 count = text.mid(comma + 1).toLongLong(&ok, 10);
    if (!ok || pieces.isEmpty() || count < 0 || count * pieces.size() > kMaxImageBytes)
        return {false, QByteArray()};
    QByteArray pattern;
    QStringList quoted;
    for (const QString &p : pieces) {
        pattern.append(char(p.toUInt(nullptr, 16)));
        quoted << QStringLiteral("'%1'").arg(p);
    }
    if (patternText)
        *patternText =
            QStringLiteral("[") + quoted.join(QStringLiteral(", ")) + QStringLiteral("]");
    return {true, pattern.repeated(int(count))};
}

void McuProgrammer::makeSpecValueDatas()
{
    const QPair<bool, QString> answer = dialogs.inputLine(
        tr("Data generator"),
        tr("Please enter the value in hexadecimal,<br>enter the length in decimal(unit: "
           "byte),<br>and separated by \",\"."),
        QStringLiteral("0x0F, 256"), QStringLiteral("(0x[0-9a-fA-F]{1,2}\\s?){1,},\\s?\\d+"),
        tr("Example: 0x0F, 256"));
    if (!answer.first)
        return;
    QString patternText;
    const QPair<bool, QByteArray> data = specValueData(answer.second, &patternText);
    if (!data.first) {
        err_show(tr("Input format error: %1").arg(answer.second));
        return;
    }
    const QString count = answer.second.mid(answer.second.indexOf(QLatin1Char(',')) + 1).trimmed();
    m_dataBrowser->clearDisContent();
    otherBankImages.clear();
    m_dataBrowser->disBinDatas(data.second, data.second.size(),
                               fieldAddress(ui->lineEdit_flashStartAddr));
    move_to_flash_contents_begin();
    msg_show(tr("Data generated successfully, a total of %1 %2 were generated.")
                 .arg(QString::number(count.toLongLong()), patternText));
}

// --- history -----------------------------------------------------------------------------

namespace
{
// The history file's non-empty lines, blanks around them removed; an absent file is an
// empty history. False with the system's error text when the file cannot be read.
bool readHistoryLines(QStringList *lines, QString *error)
{
    lines->clear();
    QFile f(usr_def::firmwareLoadPaths_main());
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    const QByteArray raw = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *error = f.errorString();
        return false;
    }
    for (const QString &l : QString::fromUtf8(raw).split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            *lines << t;
    }
    return true;
}
} // namespace

QStringList McuProgrammer::readFirmwareHistory(bool *ok)
{
    QStringList lines;
    QString error;
    const bool read = readHistoryLines(&lines, &error);
    if (ok)
        *ok = read;
    if (!read)
        err_show(tr("History loading failed: %1").arg(error));
    return lines;
}

bool McuProgrammer::writeFirmwareHistory(const QStringList &lines)
{
    const QString path = usr_def::firmwareLoadPaths_main();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        err_show(tr("History loading failed: %1").arg(f.errorString()));
        return false;
    }
    firmwareHistoryList = lines;
    return true;
}

void McuProgrammer::updateFrimwareLoadHistory(bool clear, const QString &path)
{
    bool ok = true;
    QStringList lines = clear ? QStringList() : readFirmwareHistory(&ok);
    if (!ok)
        return;
    if (!path.isEmpty()) {
        lines.removeOne(path);
        lines.prepend(path);
    }
    while (lines.size() > usr_def::firmwareLoadPaths_main_showNum)
        lines.removeLast();
    if (writeFirmwareHistory(lines))
        updateFirmwareHistoryListMenu();
}

void McuProgrammer::updateFirmwareHistoryListMenu()
{
    QMenu *menu = ui->menu_file_firmwareLoadHistory_2;
    for (QAction *a : menu->actions()) {
        // The form's separator and "Clear history(&C)" stay.
        if (a != ui->actionclearFirmwareLoadHistory_C && !a->isSeparator()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    loadFirmwareLoadHistory();
}

void McuProgrammer::loadFirmwareLoadHistory()
{
    QMenu *menu = ui->menu_file_firmwareLoadHistory_2;
    QStringList lines;
    QString error;
    if (!readHistoryLines(&lines, &error)) {
        err_show(tr("Failed to read the history: %1").arg(error));
        return;
    }
    QStringList shown;
    QAction *before = ui->actionclearFirmwareLoadHistory_C;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator() && before == ui->actionclearFirmwareLoadHistory_C)
            before = a; // the entries go above the separator of the form
        else if (!a->isSeparator())
            shown << a->objectName();
    }
    for (const QString &p : lines) {
        if (shown.contains(p))
            continue; // each path once
        shown << p;
        auto *act = new QAction(p, menu);
        act->setObjectName(p);
        connect(act, &QAction::triggered, this, [this, p] { openHistoryFirmware(p); });
        menu->insertAction(before, act);
    }
    firmwareHistoryList = lines;
}

void McuProgrammer::removeFilePathFromFirmwareLoadHistory(const QString &path)
{
    QMenu *menu = ui->menu_file_firmwareLoadHistory_2;
    for (QAction *a : menu->actions()) {
        if (a != ui->actionclearFirmwareLoadHistory_C && !a->isSeparator() &&
            a->objectName() == path) {
            menu->removeAction(a);
            a->deleteLater();
            break;
        }
    }
    bool ok = true;
    QStringList lines = readFirmwareHistory(&ok);
    if (!ok)
        return;
    lines.removeOne(path);
    writeFirmwareHistory(lines);
}

QPair<bool, QString> McuProgrammer::firstFirmwareLoadHistory()
{
    bool ok = true;
    const QStringList lines = readFirmwareHistory(&ok);
    if (!ok)
        return {false, QString()};
    for (const QString &l : lines) {
        const QString dir = QFileInfo(l).absolutePath();
        if (QFileInfo(dir).isDir())
            return {true, dir};
        removeFilePathFromFirmwareLoadHistory(l);
    }
    return {false, QString()};
}

void McuProgrammer::clearFirmwareHistoryListMenu()
{
    QMenu *menu = ui->menu_file_firmwareLoadHistory_2;
    for (QAction *a : menu->actions()) {
        // The form's separator and "Clear history(&C)" stay.
        if (a != ui->actionclearFirmwareLoadHistory_C && !a->isSeparator()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    if (!writeFirmwareHistory(QStringList()))
        return;
    updateFirmwareHistoryListMenu();
    msg_show(tr("Firmware loading record cleared successfully."));
}

// --- cache file ----------------------------------------------------------------------------

void McuProgrammer::openFirmwareCacheDir()
{
    QDir().mkpath(usr_def::tmpFirmwareDir());
    const UProcessControl::Result r =
        UProcessControl::instance().openWithDesktop(usr_def::tmpFirmwareDir());
    if (!r.ok)
        err_show(r.error);
}

void McuProgrammer::clearCacheFile()
{
    const QString path = usr_def::tmpFirmwareFile();
    QFile f(path);
    if (!f.exists()) {
        err_show(tr("Cache file %1 does not exist!").arg(path));
        return;
    }
    if (f.remove())
        msg_show(tr("Delete %1 sucessfully.").arg(path));
    else
        err_show(f.errorString());
}

void McuProgrammer::loadCacheFirmware()
{
    const QString path = usr_def::tmpFirmwareFile();
    if (!QFileInfo::exists(path)) {
        err_show(tr("Cache file %1 does not exist!").arg(path));
        return;
    }
    open_spec_file(path);
}

bool McuProgrammer::writeTmpFirmware(const QByteArray &bytes)
{
    const QString path = usr_def::tmpFirmwareFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return writeFileAtomically(path, bytes);
}

// --- merge page ------------------------------------------------------------------------------

void McuProgrammer::getMergeFileInfo(QObject *loadButton)
{
    const QString name = loadButton ? loadButton->objectName() : QString();
    const QString slot = name.right(1);
    auto *check = findChild<QCheckBox *>(QStringLiteral("chkMergeFile") + slot);
    auto *pathField = findChild<QLineEdit *>(QStringLiteral("leMergeFilePath") + slot);
    auto *addrField = findChild<QLineEdit *>(QStringLiteral("leMergeOffset") + slot);
    if (!check || !pathField || !addrField)
        return;
    const QString path = dialogs.openFile(tr("Load firmware"), QStringLiteral("./"),
                                          zcore::FirmwareFormats::dialogFilter());
    if (path.isEmpty())
        return;
    auto err = [this](const QString &t) { err_show(t); };
    auto img = zcore::FirmwareFile::load(path, 0, err);
    if (!img)
        return;
    if (img->format == zcore::FirmwareFormat::Binary) {
        pathField->setText(path);
        check->setChecked(true);
        msg_show(tr("The bin file is loaded successfully and the data length is %1 bytes.")
                     .arg(QFileInfo(path).size()));
        return;
    }
    if (!zcore::FirmwareFile::inBank(*img, flashLimitAddrStart, flashLimitAddrEnd, err))
        return;
    if (!zcore::FirmwareFile::flatten(&*img, err)) {
        err_show(tr("Hex file parsing error!"));
        return;
    }
    addrField->setText(QStringLiteral("0X") + QString::number(img->start, 16).toUpper());
    pathField->setText(path);
    check->setChecked(true);
    msg_show(tr("The hex file is loaded successfully and the data length (after converting "
                "to bin format) is %1 bytes")
                 .arg(img->bytes.size()));
}

QPair<int, QString> McuProgrammer::bin_hex_file_to_pure_hex_str(const QString &path)
{
    auto img = zcore::FirmwareFile::open(path, flashLimitAddrStart, flashLimitAddrEnd, true,
                                         [this](const QString &t) { err_show(t); });
    if (!img) {
        err_show(tr("%1 parsing error!").arg(path));
        return {-1, QStringLiteral("FF")};
    }
    return {1, cbin_op::bin_data_to_hex_str(img->bytes)};
}

QPair<int, QByteArray> McuProgrammer::mergeFilesBytes()
{
    QCheckBox *checks[] = {ui->chkMergeFile1, ui->chkMergeFile2, ui->chkMergeFile3,
                           ui->chkMergeFile4, ui->chkMergeFile5};
    QLineEdit *paths[] = {ui->leMergeFilePath1, ui->leMergeFilePath2, ui->leMergeFilePath3,
                          ui->leMergeFilePath4, ui->leMergeFilePath5};
    QLineEdit *addrs[] = {ui->leMergeOffset1, ui->leMergeOffset2, ui->leMergeOffset3,
                          ui->leMergeOffset4, ui->leMergeOffset5};
    const QPair<int, QByteArray> failed{-1, QByteArray()};
    if (!checks[0]->isChecked()) {
        err_show(tr("Please load the firmware in the order of starting address from small to "
                    "large, and fill in the corresponding starting address!"));
        return failed;
    }
    if (!checks[1]->isChecked()) {
        err_show(tr("Please load at least two firmware!"));
        return failed;
    }
    quint32 addr[5] = {0, 0, 0, 0, 0};
    // Slots 3 to 5 are checked like the first two and say what is wrong: a merge that stops
    // without a word leaves the user guessing.
    for (int i = 0; i < 5; ++i) {
        if (i >= 2 && !checks[i]->isChecked())
            break;
        const QString n = QString::number(i + 1);
        const QString p = paths[i]->text();
        if (p.isEmpty()) {
            err_show(tr("The firmware %1 path cannot be NULL!").arg(n));
            return failed;
        }
        if (!QFileInfo(p).isFile()) {
            err_show(tr("The firmware %1 does not exist!").arg(n));
            return failed;
        }
        if (!zelvo_fields::parseHexField(addrs[i]->text(), &addr[i])) {
            err_show(tr("Please enter the start address of firmware %1!").arg(n));
            return failed;
        }
    }
    auto content = [this](const QString &p, QByteArray *out) {
        const QPair<int, QString> hex = bin_hex_file_to_pure_hex_str(p);
        if (hex.first != 1)
            return false;
        const std::pair<int, QByteArray> b = cbin_op::hex_pure_str_to_bin(hex.second);
        // An empty file converts to nothing; it still takes its place.
        *out = b.first == 1 ? b.second : QByteArray();
        return true;
    };
    QByteArray image;
    if (!content(paths[0]->text(), &image))
        return failed;
    for (int i = 1; i < 5; ++i) {
        if (i >= 2 && !checks[i]->isChecked())
            break;
        const quint64 end = quint64(addr[0]) + quint64(image.size());
        if (end > addr[i]) {
            err_show(tr("The start address of firmware %1 is less than the end address of "
                        "firmware %2!")
                         .arg(i + 1)
                         .arg(i));
            return failed;
        }
        QByteArray part;
        if (!content(paths[i]->text(), &part))
            return failed;
        const quint64 gap = addr[i] - end;
        if (qint64(image.size()) + qint64(gap) + part.size() > kMaxImageBytes) {
            err_show(tr("The merged firmware is too large!"));
            return failed;
        }
        image.append(QByteArray(int(gap), char(0xFF)));
        image.append(part);
    }
    return {1, image};
}

QPair<int, QString> McuProgrammer::merge_files()
{
    const QPair<int, QByteArray> r = mergeFilesBytes();
    if (r.first != 1)
        return {-1, QStringLiteral("FF")};
    return {1, cbin_op::bin_data_to_hex_str(r.second)};
}

void McuProgrammer::merge_files_and_save()
{
    const QPair<int, QByteArray> merged = mergeFilesBytes();
    if (merged.first != 1)
        return;
    const QPair<QString, QString> chosen = dialogs.saveFile(
        tr("Save firmware"), QStringLiteral("./"), tr("bin file (*.bin);;hex file (*.hex)"));
    if (chosen.first.isEmpty())
        return;
    quint32 start = 0;
    zelvo_fields::parseHexField(ui->leMergeOffset1->text(), &start); // checked by the merge
    if (!zcore::FirmwareFile::save(chosen.first, merged.second, start,
                                   chosen.second.contains(QLatin1String("(*.hex)")),
                                   [this](const QString &t) { err_show(t); }))
        return;
    msg_show(tr("%1 saved successfully!").arg(chosen.first));
}

void McuProgrammer::merge_files_and_program_target_mcu()
{
    if (!ui->l2_action_debug_connect->isChecked() || if_target_mcu_connected() != 1) {
        err_show(tr("Please connect the target device before programming!"));
        return;
    }
    const QPair<int, QByteArray> merged = mergeFilesBytes();
    if (merged.first != 1)
        return;
    if (!writeTmpFirmware(merged.second))
        return;
    msg_show(tr("Firmware merging succeeded. The size of the merged firmware is %1 Bytes")
                 .arg(merged.second.size()));
    // Everything that can refuse comes before the first step that changes the chip.
    quint32 start = 0;
    zelvo_fields::parseHexField(ui->leMergeOffset1->text(), &start); // checked by the merge
    quint32 bankStart = 0, bankSize = 0;
    zelvo_fields::parseHexField(ui->lineEdit_flashStartAddr->text(), &bankStart);
    zelvo_fields::parseHexField(ui->lineEdit_flashSize->text(), &bankSize);
    if (quint64(start) + quint64(merged.second.size()) > quint64(bankStart) + quint64(bankSize)) {
        err_show(tr("Programming from the current address will exceed the valid address of the "
                    "target Flash. Cancel the programming operation!"));
        return;
    }
    const int remembered = ui->comboBox_flashSel->currentIndex();
    if (ui->checkBox_MergeEraseOPTBeforProgram->isChecked()) {
        const int erased = usr_opt_bytes_erase();
        restoreBankSelection(remembered);
        if (erased == -2)
            return;
    }
    msg_show(tr("Start programming from address %1 of %2")
                 .arg(ui->leMergeOffset1->text(), ui->comboBox_flashSel->currentText()));
    // Past the library's download only where read protection leaves the flash to it.
    syncSessionOptions();
    const zcore::TargetResult r =
        m_session->downloadGuarded(usr_def::tmpFirmwareFile(), start, merged.second.size());
    if (r.outcome == zcore::Outcome::ReadProtected) {
        message_to_unlock_read_protection();
        return;
    }
    if (r.ok()) {
        // Untranslated on purpose: the maker's own wording.
        msg_show(QStringLiteral("下载成功!"));
        if (ui->checkBox_MergeModifyOPTAfterProgra->isChecked()) {
            writeOptBytesFromUi();
            restoreBankSelection(remembered);
        }
        if (m_session->isHalted())
            m_session->go();
    } else {
        err_show(tr("Program Failed!"));
    }
}

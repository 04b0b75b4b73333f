// Feeds mutated description files to the option-bytes editor's getMcuInfo and to the
// multi-core editor, then runs their conversions on erased images of the sizes read.
// An input holding "<Devices" is taken as the link file (with the maker's descriptions
// beside it); any other input is the description file of the one linked part.

#include "mcc_vessa/mcc_vessa.h"
#include "zelvo32_inf/ZelvoUsrOpt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{

QApplication *app = nullptr;
QTemporaryDir *dir = nullptr;
ZelvoUsrOpt *opt = nullptr;
Mcc_Vessa *mcc = nullptr;

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(dir->filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

const QByteArray kLink =
    "<Devices><Device Name=\"CHIP\" McuInfFile=\"chip.xml\" ENG_ID=\"0x1\" FlashSize=\"0x4000\" "
    "JLinkScript=\"s.JLinkScript\"/></Devices>";

} // namespace

// The font library keeps its caches until the process ends; that is not ours to find.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_mcudes";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    dir = new QTemporaryDir;
    for (const char *f : {"zelvo32m0a.xml", "zelvo32v103.xml"})
        QFile::copy(QStringLiteral(ZELVO_MAKER_XML_DIR "/") + f, dir->filePath(f));
    opt = new ZelvoUsrOpt(false, false, false, true);
    mcc = new Mcc_Vessa;
    // Fonts, styles and other process-wide caches fill on first use; fill them here so
    // that the leak check of the runs sees only what a load itself keeps.
    writeFile(QStringLiteral("warm.xml"),
              "<Devices><Device Name=\"Zelvo32M0A\" McuInfFile=\"zelvo32m0a.xml\" ENG_ID=\"0x1\" "
              "FlashSize=\"0x4000\"/></Devices>");
    opt->getMcuInfo(QStringLiteral("Zelvo32M0A"), dir->filePath(QStringLiteral("warm.xml")),
                    dir->path());
    opt->updateUiByFlashDatas(QByteArray(0x18, char(0xFF)));
    mcc->initMccFieldsAccordingToXmlSoup(dir->filePath(QStringLiteral("zelvo32v103.xml")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The largest real description is under 100 KB; larger inputs only slow the search.
    if (size > 128 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QString part = QStringLiteral("CHIP");
    QString link = QStringLiteral("link.xml");
    if (input.contains("<Devices")) {
        writeFile(link, input);
        part = QStringLiteral("Zelvo32M0A");
    } else {
        writeFile(link, kLink);
        writeFile(QStringLiteral("chip.xml"), input);
    }
    const bool ok = opt->getMcuInfo(part, dir->filePath(link), dir->path());
    if (ok) {
        const qint64 n = opt->mcuInf.optFlashSize;
        const int len = int(n < 0 ? 0 : (n > 4096 ? 4096 : n));
        const QByteArray erased(len, char(0xFF));
        opt->updateUiByFlashDatas(erased);
        opt->updateUsrOptDatasByUi(erased);
        OptWordMap regs;
        for (uint32_t a : opt->usrOptFieldsRegAddrList)
            regs.insert(a, 0x5A5A5A5Au);
        opt->updateUiByRegDatas(regs);
        opt->setAllWRPsStates(Qt::Checked);
        opt->isReadProtectedByRegValue(0);
        opt->getRdpLevelTxt();
        if (!opt->mcuInf.OptDesFile.isEmpty() &&
            mcc->initMccFieldsAccordingToXmlSoup(
                QDir(dir->path()).filePath(opt->mcuInf.OptDesFile))) {
            const qint64 m = mcc->mccFields.FlashLen;
            mcc->updateWidgetsByBinData(QByteArray(int(m), char(0x5A)));
            mcc->getBinDataFromWidgets(QSysInfo::LittleEndian);
        }
    } else {
        mcc->initMccFieldsAccordingToXmlSoup(dir->filePath(QStringLiteral("chip.xml")));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

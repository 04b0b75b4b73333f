#include "MccFlow.h"

namespace zcore
{

MccFlow::MccFlow(MccConfig &c, MccLink &l) : config(c), link(l) {}

bool MccFlow::hasArea()
{
    // Without a description that has an MCC area there is nothing to read or write.
    if (config.hasArea())
        return true;
    link.err(tr("The current MCU does not have an MCC module!"));
    return false;
}

std::pair<bool, QByteArray> MccFlow::readContents()
{
    if (!hasArea())
        return {false, QByteArray()};
    const qint64 len = config.areaLen();
    if (len % 4 != 0) {
        link.err(tr("Mcc: Size of Mcc area is not a multiple of 4!"));
        return {false, QByteArray()};
    }
    const std::pair<bool, QByteArray> r = link.read(config.areaAddr(), int(len));
    if (!r.first || r.second.size() != len) {
        link.err(tr("Mcc: Failed to read the data of Mcc area!"));
        return {false, QByteArray()};
    }
    return r;
}

MccFlow::Result MccFlow::readIntoConfig()
{
    if (link.isReadProtected() == 1) {
        link.err(tr("Mcc: Current device enabled read protection, can not read data in mcc area!"));
        return Result::ReadProtected;
    }
    const std::pair<bool, QByteArray> r = readContents();
    if (!r.first || !config.show(r.second))
        return Result::Failed;
    return Result::Done;
}

MccFlow::Result MccFlow::program(MccWriteBack &back)
{
    if (link.isReadProtected() == 1) {
        back.writeRefused();
        return Result::ReadProtected;
    }
    const std::pair<bool, QByteArray> r = readContents();
    if (!r.first || !back.base(r.second))
        return Result::Failed;
    return writeConfig() ? Result::Done : Result::Failed;
}

bool MccFlow::writeConfig()
{
    const std::pair<bool, QByteArray> bytes = config.bytes();
    if (!bytes.first) {
        link.err(tr("Failed to convert MCC configuration into corresponding data!"));
        return false;
    }
    return writeBytes(bytes.second);
}

bool MccFlow::writeBytes(const QByteArray &bytes)
{
    if (!link.download(bytes, config.areaAddr())) {
        link.err(tr("Failed to write multi-core configuration!"));
        return false;
    }
    link.msg(tr("Mcc: Write multi-core configuration successfully!"));
    return true;
}

} // namespace zcore

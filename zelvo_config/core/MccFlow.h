#pragma once
// The steps of reading and writing the multi-core configuration (MCC) area, once for the
// window's Multi-Cores page and the command line: what holds the configuration (the page's
// editor or the model) and how the chip is reached are the front's.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <utility>

namespace zcore
{

// What holds the configuration.
class MccConfig
{
public:
    virtual ~MccConfig() = default;
    // False when the chip's description has no usable MCC area.
    virtual bool hasArea() const = 0;
    virtual quint32 areaAddr() const = 0;
    virtual qint64 areaLen() const = 0;
    // The chip's bytes become the configuration; false when refused (the holder reports).
    virtual bool show(const QByteArray &bytes) = 0;
    // The configuration's bytes; false when a field could not be taken.
    virtual std::pair<bool, QByteArray> bytes() = 0;
};

// How the chip is reached.
class MccLink
{
public:
    virtual ~MccLink() = default;
    // 1 when the chip is read-protected.
    virtual int isReadProtected() = 0;
    virtual std::pair<bool, QByteArray> read(quint32 addr, int count) = 0;
    virtual bool download(const QByteArray &bytes, quint32 addr) = 0;
    virtual void msg(const QString &text) = 0;
    virtual void err(const QString &text) = 0;
};

// What only a write over the chip's current area needs.
class MccWriteBack
{
public:
    virtual ~MccWriteBack() = default;
    // The chip's bytes become the base of the image to write, so bits no field covers are
    // written back unchanged.
    virtual bool base(const QByteArray &bytes) = 0;
    // A write to a read-protected chip is refused: the front says how to go on.
    virtual void writeRefused() = 0;
};

class MccFlow
{
    // The core's own context: the catalogue looks texts up by their English words.
    Q_DECLARE_TR_FUNCTIONS(MccFlow)

public:
    enum class Result { Done, ReadProtected, Failed };

    MccFlow(MccConfig &config, MccLink &link);

    // The area's bytes as they are on the chip: (true, bytes) or (false, nothing).
    std::pair<bool, QByteArray> readContents();
    // Reads the area into the configuration, refused on a read-protected chip.
    Result readIntoConfig();
    // Writes the configuration over the chip's current area, refused on a read-protected
    // chip. Done, or ReadProtected / Failed before or at the download.
    Result program(MccWriteBack &back);
    // Writes the configuration as it stands.
    bool writeConfig();
    // Writes the area's bytes.
    bool writeBytes(const QByteArray &bytes);

private:
    bool hasArea();

    MccConfig &config;
    MccLink &link;
};

} // namespace zcore

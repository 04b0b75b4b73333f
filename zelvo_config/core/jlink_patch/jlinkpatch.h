#pragma once

#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <pugixml.hpp>

// A device entry of the J-Link device database together with the parsed document that
// owns it. Empty (false) when the entry was not found.
struct DeviceSoup {
    std::shared_ptr<pugi::xml_document> doc;
    pugi::xml_node device;
    explicit operator bool() const { return bool(device); }
};

// Installs the maker's device support (device entries, flash algorithms, J-Flash table
// rows) into the J-Link installation, replacing any earlier copy, and records the patch
// stamp so that it runs once per update of the programmer. Also answers lookups into the
// installation's device database.
class JLinkPatch : public QObject
{
    Q_OBJECT

public:
    static const QStringList ARM_CORTEX_CORES;

    explicit JLinkPatch(bool signalEn = true, QObject *parent = nullptr);

    void initJlinkInstallPath(const QString &path);
    QString installPath() const { return jlinkInstallPath; }

    // (1, stamp) installation needed; (0, "") not needed; (-1, "") no installation path.
    QPair<int, QString> checkPatchVer();
    // 0 already current, 1 installed, -1 failed.
    int zelvoJlinkPatch(bool DevicesXmlExists = true, bool ifCheckVer = true);
    int setPatchVer(const QString &stamp);

    // The installation steps; zelvoJlinkPatch calls them in order.
    int clearZelvoDevicesInJlinkDriver();
    bool updateJLinkDevicesXml();
    bool copyJlinkdevicesXml();
    // Copies the maker's algorithm folder into the installation. The new folder is staged
    // beside the old one and swapped in by renames, so an interruption leaves the old or
    // the new folder whole. An existing folder is replaced only with `replaceExisting`
    // (after the clearing step); otherwise it fails the copy.
    bool copyDeviceFlashAlgorithm(bool replaceExisting = false);
    void updateZelvoInfInCsvFiles();

    DeviceSoup getDeviceSoup(const QString &partNumber);
    QString getDeviceCore(const QString &partNumber);

    // Menu action: forced installation after a writability check. Returns 1 when the patch
    // was installed (the caller then disconnects the target and restarts the program),
    // 0 when the installation folder may not be written, -1 when installing failed.
    int jlink_patch_dialog();

    void debug_inf(const QString &title, const QString &text);
    void errEmit(const QString &text);

    // Which device support the folder `dir` holds: "sha256:" and the SHA-256 of its files
    // (relative path, size and content of each, in path order); empty when it is missing
    // or unreadable. Equal support is not installed again, whatever its time stamps.
    static QString patchStampOf(const QString &dir);
    // Whether the installation holds a stamp of an earlier installation of ours.
    bool hasPatchStamp() const;

    // Called between the file operations of the algorithm-folder swap with the name of the
    // point reached; answering false stops the installation right there, as a killed
    // process would (no clean-up). Tests only.
    std::function<bool(const QString &point)> interruptionPoint;

signals:
    void errOut(const QString &text);
    void msgOut(const QString &text);

private:
    bool signalEn;
    QString jlinkInstallPath;

    QString installFile(const QString &rel) const;
    void noDriverBox();
    // The whole file; false with the reason reported when it is missing or unreadable.
    bool readInput(const QString &path, QByteArray *data);
    bool readXml(const QString &path, pugi::xml_document &doc, unsigned options);
    bool writeXml(const QString &path, const pugi::xml_document &doc);
    bool saveBytes(const QString &path, const QByteArray &bytes, QString *error);
    void updateCsvTable(const QString &name);
    bool reached(const QString &point) const;
    // An earlier swap interrupted between its two renames left the old folder aside; it is
    // put back before anything else happens.
    void restoreInterruptedSwap();
};
